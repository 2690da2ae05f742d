// The command-line fuzzer's committed corpus against the parsers of the
// system: CommandLineToArgvW in this process and the C runtime of a real
// child (its wmain arguments, as reg.exe receives them). Lines built by
// buildCommandLine must split back exactly under all three (ours, the
// shell's and the runtime's); arbitrary lines must split the same way
// everywhere except in the places where the runtimes of different years
// are known to disagree, which the test counts and prints.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>

#include "core/command_line.h"
#include "core/text.h"
#include "platform/handle.h"
#include "tests/programs/program_support.h"
#include "tests/support/command_line_oracle.h"
#include "tests/support/host_path.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

namespace {

using Args = std::vector<std::string>;

// Text as Windows receives it: every byte outside valid UTF-8 as U+FFFD.
std::string received(const std::string& text) { return fromUtf16(ptr(text).get()); }

Args received(const Args& args) {
  Args out;
  for (const std::string& arg : args) out.push_back(received(arg));
  return out;
}

struct RuntimeSplitter {
  TempDirectory temp;
  std::string record = temp.path + "\\argv.bin";
  std::string program = testDirectory() + "\\programs\\argv_echo.exe";

  RuntimeSplitter() { setVariable("TREVALO_ARGV_RECORD", record.c_str()); }
  ~RuntimeSplitter() { setVariable("TREVALO_ARGV_RECORD", nullptr); }

  // The arguments a child's C runtime makes of `line`.
  Args split(const std::string& line) {
    DeleteFileW(ptr(record).get());
    auto wide = ptr(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // A start Wine refuses says nothing of the line, so it is made again.
    if (!createProcessPastWineRefusals(ptr(program).get(), wide.get(), FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                       &startup, &info, "argv_echo.exe")) {
      ADD_FAILURE() << "CreateProcessW " << GetLastError();
      return {};
    }
    UniqueHandle process(info.hProcess), thread(info.hThread);
    EXPECT_EQ(WaitForSingleObject(process.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 0u) << line;
    if (!exists(record)) return {};
    return splitFields(readBytes(record));
  }
};

std::vector<std::string> corpus() {
  std::string directory = hostPath(TREVALO_COMMAND_LINE_CORPUS);
  std::vector<std::string> inputs;
  for (const std::string& name : listDirectory(directory)) inputs.push_back(readBytes(directory + "\\" + name));
  return inputs;
}

// The fields of an input cut at NUL bytes, as the fuzzer reads it: the
// program name (double quotes dropped) and its arguments.
Args fieldsOf(const std::string& input) {
  Args fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = input.find('\0', start);
    fields.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string program;
  for (char c : fields[0])
    if (c != '"') program += c;
  fields[0] = program;
  return fields;
}

std::string show(const Args& args) {
  std::string out;
  for (const std::string& arg : args) out += "[" + arg + "]";
  return out;
}

TEST(CommandLineCorpus, BuiltLinesSplitBackUnderEverySystemParser) {
  std::vector<std::string> inputs = corpus();
  ASSERT_GE(inputs.size(), 20u) << "the committed corpus is missing";
  RuntimeSplitter runtime;
  int runtimeCompared = 0, runtimeProgramSkipped = 0;
  for (const std::string& input : inputs) {
    Args expected = fieldsOf(input);
    std::string line = buildCommandLine(expected[0], Args(expected.begin() + 1, expected.end()));
    Args want = received(expected);
    ASSERT_EQ(received(parseCommandLine(line)), want) << line;
    ASSERT_EQ(commandLineToArgv(line), want) << line;

    // Wine's msvcrt reads backslash escapes in argv[0] (the C runtime's
    // rules take none there), so after a quoted name that ends in a
    // backslash it reads the rest of the line differently. Program paths
    // never end in one; those inputs are left to the two parsers above.
    if (line.front() == '"' && expected[0].ends_with("\\")) {
      ++runtimeProgramSkipped;
      continue;
    }
    ASSERT_EQ(runtime.split(line), want) << line;
    ++runtimeCompared;
  }
  std::printf(
      "built lines: %zu split back under ours and CommandLineToArgvW, %d of them also under the C "
      "runtime of a child (%d have a quoted program name ending in a backslash)\n",
      inputs.size(), runtimeCompared, runtimeProgramSkipped);
  EXPECT_GT(runtimeCompared, static_cast<int>(inputs.size()) / 2);
}

TEST(CommandLineCorpus, ArbitraryLinesSplitAlikeOutsideTheKnownDisagreements) {
  // Each input as the arguments of a plain program name, so argv[0] (whose
  // rules differ, see below) is the same everywhere.
  RuntimeSplitter runtime;
  int same = 0, pairsAgreeing = 0, pairsDiffering = 0;
  for (std::string input : corpus()) {
    for (char& c : input)
      if (c == '\0') c = ' ';
    std::string line = "prog " + input;
    Args ours = received(parseCommandLine(line));
    Args shell = commandLineToArgv(line);
    Args child = runtime.split(line);
    // Two double quotes in a row inside a quoted part: the C runtime since
    // 2008 reads one literal quote and stays quoted (ours and Wine's
    // msvcrt), CommandLineToArgvW and older runtimes leave the quoted part.
    bool knownDisagreement = line.find("\"\"") != std::string::npos;
    if (!knownDisagreement) {
      EXPECT_EQ(ours, shell) << line;
      EXPECT_EQ(ours, child) << line;
      ++same;
    } else {
      EXPECT_EQ(ours, child) << line << ": the C runtime's rule";
      (ours == shell ? pairsAgreeing : pairsDiffering)++;
    }
  }
  std::printf("arbitrary lines: %d split alike; with \"\" : %d alike, %d differ from CommandLineToArgvW\n", same,
              pairsAgreeing, pairsDiffering);
  EXPECT_GT(same, 0);
}

TEST(CommandLineCorpus, ProgramNameRulesDiffer) {
  // argv[0] is read without escapes by the C runtime's rules and by ours: a
  // double quote only switches quoting. CommandLineToArgvW ends an unquoted
  // name at the first blank, double quotes included; Wine's msvcrt applies
  // backslash escapes. Our quoting never gives a name a double quote or a
  // backslash before its closing quote, where all of them agree.
  RuntimeSplitter runtime;
  struct Case {
    std::string line;
    Args ours, shell, child;
  };
  const Case cases[] = {
      {"a\"b c\"d e", {"ab cd", "e"}, {"a\"b", "cd e"}, {"ab cd", "e"}},
      {"\"C:\\a b\\\" x", {"C:\\a b\\", "x"}, {"C:\\a b\\", "x"}, {"C:\\a b\" x"}},
      {"\"C:\\Program Files\\x\\p.exe\" a",
       {"C:\\Program Files\\x\\p.exe", "a"},
       {"C:\\Program Files\\x\\p.exe", "a"},
       {"C:\\Program Files\\x\\p.exe", "a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommandLine(c.line), c.ours) << c.line;
    Args shell = commandLineToArgv(c.line), child = runtime.split(c.line);
    std::printf("%s\n  ours %s\n  CommandLineToArgvW %s\n  C runtime %s\n", c.line.c_str(), show(c.ours).c_str(),
                show(shell).c_str(), show(child).c_str());
    EXPECT_EQ(shell, c.shell) << c.line;
    EXPECT_EQ(child, c.child) << c.line;
  }
}

}  // namespace
