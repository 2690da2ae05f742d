/*
 * Writes and splits command lines by the quoting rules of Microsoft's C runtime, so arguments
 * written by buildCommandLine come back unchanged from parseCommandLine. The program name follows
 * simpler rules, without escapes, and is therefore handled apart from the arguments in both
 * directions.
 */
#include "engine/command_line.h"

#include <cstddef>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string quoteArgument(std::string_view argument) {
  // An empty argument has to be written as "" or it would vanish between the blanks. Backslashes
  // alone need no quotes.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      // Held back, because how many to write depends on the character after the run.
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Doubles the run and adds one to escape the quote: one backslash before a quote becomes
      // three.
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
  // Added even when empty, so element 0 is the program name and arguments start at 1.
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
        // Backslashes are special only before a quote: three give one backslash and a literal
        // quote, two give one backslash and a delimiter.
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
        // A doubled quote inside quotes is one literal quote and quoting goes on: "a""b" gives
        // a"b.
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
