// The uninstall entry under the current user's hive: seven string values,
// each written by one reg.exe command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trevalo {

struct RegistryValue {
  std::string name;
  std::string data;
};

// The seven values in the order they are written, for an application
// installed in `installDir`.
std::vector<RegistryValue> uninstallValues(std::string_view installDir);

// The arguments of reg.exe that write one value as REG_SZ, overwriting it
// without asking. Name and data are one argument each, whatever they hold.
std::vector<std::string> regAddArguments(const RegistryValue& value);

}  // namespace trevalo
