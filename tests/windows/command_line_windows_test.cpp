// The command-line parser used by the tests and fuzzers against the
// system's own CommandLineToArgvW.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <random>

#include "core/command_line.h"
#include "core/text.h"
#include "tests/support/command_line_oracle.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

namespace {

using Args = std::vector<std::string>;

TEST(ParseCommandLine, AgreesWithTheSystemOnBuiltLines) {
  const std::string alphabet[] = {"a", "b", " ", "\t", "\"", "\\", "\\", "'", "ж", "x"};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    Args args;
    int count = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      std::string argument;
      int length = static_cast<int>(random() % 8);
      for (int j = 0; j < length; ++j) argument += alphabet[random() % std::size(alphabet)];
      args.push_back(argument);
    }
    std::string line = buildCommandLine("C:\\Program Files\\x\\p.exe", args);
    Args expected = args;
    expected.insert(expected.begin(), "C:\\Program Files\\x\\p.exe");
    ASSERT_EQ(commandLineToArgv(line), expected) << line;
    ASSERT_EQ(parseCommandLine(line), expected) << line;
  }
}

TEST(ParseCommandLine, AgreesWithTheSystemOnWrittenLines) {
  // Lines a person might type, without two double quotes in a row (where
  // the C runtimes of different years disagree among themselves). The
  // program name is plain: a Windows path never holds a double quote, and
  // the runtimes differ on quotes inside it too.
  const std::string alphabet = "a \t\"\\";
  std::mt19937 random(11);
  int compared = 0;
  while (compared < 3000) {
    std::string line = "prog ";
    int length = static_cast<int>(random() % 14);
    for (int j = 0; j < length; ++j) line += alphabet[random() % alphabet.size()];
    if (line.find("\"\"") != std::string::npos) continue;
    ASSERT_EQ(parseCommandLine(line), commandLineToArgv(line)) << line;
    ++compared;
  }
}

}  // namespace
