#include "core/command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/command_line_oracle.h"

using namespace trevalo;

namespace {

using Args = std::vector<std::string>;

TEST(QuoteArgument, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"add", "add"},
      {"/v", "/v"},
      {"C:\\Windows\\reg.exe", "C:\\Windows\\reg.exe"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\tb\""},
      {"a\nb", "\"a\nb\""},
      {"a\vb", "\"a\vb\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"C:\\Users\\a b\\Uninstall.exe\"", "\"\\\"C:\\Users\\a b\\Uninstall.exe\\\"\""},
      // Backslashes double only before a quote or the closing quote.
      {"C:\\a b\\", "\"C:\\a b\\\\\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"x\\\"y", "\"x\\\\\\\"y\""},
      {"\\\\server\\share", "\\\\server\\share"},
      {"trailing\\", "trailing\\"},
      {"Пользователь", "Пользователь"},
      {"Мои документы", "\"Мои документы\""},
  };
  for (const auto& [argument, quoted] : cases) EXPECT_EQ(quoteArgument(argument), quoted) << argument;
}

TEST(QuoteProgramName, QuotesOnlyForBlanksAndNeverEscapes) {
  EXPECT_EQ(quoteProgramName("C:\\Windows\\system32\\reg.exe"), "C:\\Windows\\system32\\reg.exe");
  EXPECT_EQ(quoteProgramName("C:\\Program Files\\x\\"), "\"C:\\Program Files\\x\\\"");
  EXPECT_EQ(quoteProgramName("C:\\a\tb.exe"), "\"C:\\a\tb.exe\"");
  EXPECT_EQ(quoteProgramName(""), "\"\"");
}

TEST(BuildCommandLine, ProgramThenQuotedArguments) {
  EXPECT_EQ(buildCommandLine("C:\\Windows\\system32\\reg.exe",
                             {"add", "HKCU\\Software\\X", "/v", "UninstallString", "/d",
                              "\"C:\\Users\\Мария Ивановна\\TREVALO\\Uninstall.exe\"", "/f"}),
            "C:\\Windows\\system32\\reg.exe add HKCU\\Software\\X /v UninstallString /d "
            "\"\\\"C:\\Users\\Мария Ивановна\\TREVALO\\Uninstall.exe\\\"\" /f");
  EXPECT_EQ(buildCommandLine("C:\\Apps\\TREVALO.exe", {}), "C:\\Apps\\TREVALO.exe");
  EXPECT_EQ(buildCommandLine("C:\\My Apps\\TREVALO.exe", {}), "\"C:\\My Apps\\TREVALO.exe\"");
  EXPECT_EQ(buildCommandLine("p.exe", {"", ""}), "p.exe \"\" \"\"");
}

TEST(ParseCommandLine, RuntimeExamples) {
  const std::pair<std::string, Args> cases[] = {
      {"prog \"a b c\" d e", {"prog", "a b c", "d", "e"}},
      {"prog \"ab\\\"c\" \"\\\\\" d", {"prog", "ab\"c", "\\", "d"}},
      {"prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"}},
      {"prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
      {"prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
      {"prog a\"b\"\" c d", {"prog", "ab\" c d"}},
      {"prog", {"prog"}},
      {"prog   ", {"prog"}},
      {"prog \t x \t", {"prog", "x"}},
      {"prog \"\" x", {"prog", "", "x"}},
      {"prog \"unterminated arg", {"prog", "unterminated arg"}},
      {"prog trailing\\", {"prog", "trailing\\"}},
      // The program name: no escapes, quotes only group.
      {"\"C:\\Program Files\\x\\\" a", {"C:\\Program Files\\x\\", "a"}},
      {"C:\\x\\y.exe\\ \"a\"", {"C:\\x\\y.exe\\", "a"}},
      {"", {""}},
      {" a", {"", "a"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(parseCommandLine(line), expected) << line;
}

TEST(CommandLineRoundTrip, Table) {
  const Args cases[] = {
      {"C:\\Windows\\System32\\reg.exe", "add",
       "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TREVALO", "/v", "UninstallString", "/t",
       "REG_SZ", "/d", "\"C:\\Users\\O'Brien Smith\\AppData\\Local\\TREVALO\\Uninstall.exe\"", "/f"},
      {"p.exe", "", "a b", "\"", "\\", "\\\\", "\\\"", "a\\\\\"b", " ", "\t", "x\\ y\\", "\"\"", "\"a\"\"b\""},
      {"C:\\Program Files\\p.exe", "Мария", "“кавычки”", "’", "line\nbreak", "$s='a';$s.Save();"},
  };
  for (const Args& args : cases) {
    Args rest(args.begin() + 1, args.end());
    EXPECT_EQ(parseCommandLine(buildCommandLine(args[0], rest)), args);
  }
}

TEST(CommandLineRoundTrip, RandomArguments) {
  // Arguments made of the characters that matter to the split, plus a few
  // ordinary ones; every one must come back exactly.
  const std::string alphabet = "ab \t\"\\\\\\'x\n";
  std::mt19937 random(20240611);
  for (int round = 0; round < 5000; ++round) {
    Args args = {"C:\\p\\prog.exe"};
    int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      std::string argument;
      int length = static_cast<int>(random() % 9);
      for (int j = 0; j < length; ++j) argument += alphabet[random() % alphabet.size()];
      args.push_back(argument);
    }
    Args rest(args.begin() + 1, args.end());
    std::string line = buildCommandLine(args[0], rest);
    ASSERT_EQ(parseCommandLine(line), args) << line;
  }
}

}  // namespace
