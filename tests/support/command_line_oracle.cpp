#include "tests/support/command_line_oracle.h"

#include <cstddef>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> parseCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t at = 0;

  // The program name: no escapes; a double quote only switches quoting.
  std::string program;
  bool quoted = false;
  while (at < line.size()) {
    char c = line[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && isBlank(c)) {
      break;
    } else {
      program += c;
    }
    ++at;
  }
  arguments.push_back(program);

  for (;;) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at == line.size()) break;
    std::string argument;
    quoted = false;
    while (at < line.size()) {
      char c = line[at];
      if (!quoted && isBlank(c)) break;
      if (c == '\\') {
        std::size_t backslashes = 0;
        while (at < line.size() && line[at] == '\\') {
          ++backslashes;
          ++at;
        }
        if (at < line.size() && line[at] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++at;
          }
          // An even count leaves the quote to be read as a delimiter.
        } else {
          argument.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          argument += '"';
          at += 2;
          continue;
        }
        quoted = !quoted;
        ++at;
        continue;
      }
      argument += c;
      ++at;
    }
    arguments.push_back(argument);
  }
  return arguments;
}
