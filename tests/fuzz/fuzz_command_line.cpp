// Command-line quoting against the C runtime's split: the fields of the
// input (cut at NUL bytes) are a program name and its arguments; the line
// built from them must split back into exactly those. And any input read as
// a line splits into something that, built and split again, stays the same.
#include <cstdint>

#include "core/command_line.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/command_line_oracle.h"

using namespace trevalo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = inputText(data, size);

  std::vector<std::string> fields = nulSeparatedFields(input);
  // A program name cannot hold a double quote (no Windows path does, and the
  // C runtime reads the name without escapes).
  std::string program;
  for (char c : fields[0])
    if (c != '"') program += c;
  std::vector<std::string> arguments(fields.begin() + 1, fields.end());
  std::string line = buildCommandLine(program, arguments);
  std::vector<std::string> expected = arguments;
  expected.insert(expected.begin(), program);
  fuzzCheck(parseCommandLine(line) == expected, "a built line splits back into its program and arguments");
  fuzzCheck(line.find('\0') == std::string::npos, "the line holds no NUL");

  // The input as a line (a NUL is not possible in one; read it as a blank).
  std::string raw(input);
  for (char& c : raw)
    if (c == '\0') c = ' ';
  std::vector<std::string> split = parseCommandLine(raw);
  fuzzCheck(!split.empty(), "a line always yields the program name");
  fuzzCheck(split[0].find('"') == std::string::npos, "a split program name holds no double quote");
  std::vector<std::string> rest(split.begin() + 1, split.end());
  fuzzCheck(parseCommandLine(buildCommandLine(split[0], rest)) == split, "split, built and split again is stable");
  return 0;
}
