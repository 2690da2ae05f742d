/*
 * Parses the uninstaller's arguments and builds the command line for its temporary copy. The two
 * sides must agree: what continueCommandLine writes after /continue is read back here by position,
 * as folder, process handle and pipe handle.
 */
#include "demo/uninstall_args.h"

#include <charconv>

#include "core/command_line.h"

namespace trevalo {

namespace {

// Only arg is lowered, and only for ASCII letters, so option must be given in lower case.
bool sameOption(std::string_view arg, std::string_view option) {
  if (arg.size() != option.size()) return false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    char a = arg[i] >= 'A' && arg[i] <= 'Z' ? static_cast<char>(arg[i] - 'A' + 'a') : arg[i];
    if (a != option[i]) return false;
  }
  return true;
}

bool parseNumber(std::string_view text, unsigned long long& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed: "12x" stops at the x and is refused.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

[[nodiscard]] MaybeError parseUninstallArgs(const std::vector<std::string>& args, UninstallArgs& out) {
  out = UninstallArgs{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (sameOption(arg, "/s")) {
      out.silent = true;
    } else if (sameOption(arg, "/continue")) {
      // The option needs itself and three values: with four arguments and i at 0, 4 - 0 is just
      // enough. Afterwards i moves by 3 and the loop's own step passes the last value.
      if (out.continuing || args.size() - i < 4) return errorf("неверный параметр командной строки: %s", {arg});
      out.continuing = true;
      out.installDir = args[i + 1];
      if (out.installDir.empty() || !parseNumber(args[i + 2], out.parentProcess) ||
          !parseNumber(args[i + 3], out.resultPipe))
        return errorf("неверный параметр командной строки: %s", {arg});
      i += 3;
    } else {
      return errorf("неизвестный параметр командной строки: %s", {arg});
    }
  }
  return std::nullopt;
}

std::string continueCommandLine(std::string_view program, const UninstallArgs& args) {
  std::string line = quoteProgramName(program);
  line += " /continue ";
  line += quoteArgument(args.installDir);
  line += formatText(" %d %d", {static_cast<long long>(args.parentProcess), static_cast<long long>(args.resultPipe)});
  if (args.silent) line += " /S";
  return line;
}

}  // namespace trevalo
