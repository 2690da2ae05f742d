#include "engine/uninstall_entry.h"

#include "core/install_layout.h"
#include "core/path.h"

namespace trevalo {

namespace {

// Does no escaping: a Windows file name cannot contain a double quote, so a path has none inside.
std::string inDoubleQuotes(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}

}  // namespace

std::vector<RegistryValue> uninstallValues(std::string_view installDir) {
  return {
      {"DisplayName", "TREVALO"},
      {"DisplayVersion", "1.0.9"},
      {"Publisher", "TREVALO"},
      {"InstallLocation", std::string(installDir)},
      {"DisplayIcon", joinPath({installDir, appFileName})},
      // Quoted so that a path with blanks still names one program.
      {"UninstallString", inDoubleQuotes(joinPath({installDir, uninstallerFileName}))},
      {"Comments", "TREVALO — стратегия для европейской рулетки"},
  };
}

// /f suppresses the overwrite question, so writing the entry again replaces old data.
std::vector<std::string> regAddArguments(const RegistryValue& value) {
  return {"add", uninstallRegKey, "/v", value.name, "/t", "REG_SZ", "/d", value.data, "/f"};
}

}  // namespace trevalo
