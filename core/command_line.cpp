#include "core/command_line.h"

#include <cstddef>

namespace trevalo {

std::string quoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string quoteProgramName(std::string_view program) {
  if (!program.empty() && program.find_first_of(" \t") == std::string_view::npos) return std::string(program);
  std::string quoted = "\"";
  quoted.append(program);
  quoted += '"';
  return quoted;
}

std::string buildCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line = quoteProgramName(program);
  for (const std::string& argument : arguments) {
    line += ' ';
    line += quoteArgument(argument);
  }
  return line;
}

}  // namespace trevalo
