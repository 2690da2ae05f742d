#include "demo/uninstall_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.h"

using namespace trevalo;

namespace {

TEST(UninstallArgs, InteractiveAndSilent) {
  struct Case {
    std::vector<std::string> args;
    bool silent;
  };
  for (const Case& c : {Case{{}, false}, Case{{"/S"}, true}, Case{{"/s"}, true}}) {
    UninstallArgs args;
    args.silent = !c.silent;  // must be overwritten
    args.continuing = true;
    EXPECT_FALSE(parseUninstallArgs(c.args, args));
    EXPECT_EQ(args.silent, c.silent);
    EXPECT_FALSE(args.continuing);
  }
}

TEST(UninstallArgs, ContinueCarriesFolderAndHandles) {
  UninstallArgs args;
  ASSERT_FALSE(
      parseUninstallArgs({"/continue", "C:\\Users\\Анна\\AppData\\Local\\TREVALO", "124", "4096", "/S"}, args));
  EXPECT_TRUE(args.continuing);
  EXPECT_TRUE(args.silent);
  EXPECT_EQ(args.installDir, "C:\\Users\\Анна\\AppData\\Local\\TREVALO");
  EXPECT_EQ(args.parentProcess, 124u);
  EXPECT_EQ(args.resultPipe, 4096u);
}

TEST(UninstallArgs, BadArgumentsAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {{"/quiet"}, "неизвестный параметр командной строки: /quiet"},
      {{"/S", "extra"}, "неизвестный параметр командной строки: extra"},
      {{"/continue"}, "неверный параметр командной строки: /continue"},
      {{"/continue", "C:\\x\\TREVALO", "12"}, "неверный параметр командной строки: /continue"},
      {{"/continue", "", "12", "13"}, "неверный параметр командной строки: /continue"},
      {{"/continue", "C:\\x\\TREVALO", "12x", "13"}, "неверный параметр командной строки: /continue"},
      {{"/continue", "C:\\x\\TREVALO", "12", "-13"}, "неверный параметр командной строки: /continue"},
      {{"/continue", "C:\\a", "1", "2", "/continue", "C:\\b", "3", "4"},
       "неверный параметр командной строки: /continue"},
  };
  for (const Case& c : cases) {
    UninstallArgs args;
    MaybeError err = parseUninstallArgs(c.args, args);
    ASSERT_TRUE(err) << c.text;
    EXPECT_EQ(err->text, c.text);
  }
}

TEST(QuoteArgument, QuotesOnlyWhenNeeded) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"C:\\dir\\file.exe", "C:\\dir\\file.exe"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\with space\\", "\"C:\\with space\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"back\\slash inside", "\"back\\slash inside\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteArgument(c.in), c.out) << c.in;
}

TEST(ContinueCommandLine, ReadsBackAsTheSameArguments) {
  UninstallArgs args;
  args.installDir = "C:\\Users\\O'Brien Ann\\AppData\\Local\\TREVALO";
  args.parentProcess = 300;
  args.resultPipe = 302;
  args.silent = true;
  EXPECT_EQ(continueCommandLine("C:\\Temp dir\\TREVALO-Uninstall-1-0.exe", args),
            "\"C:\\Temp dir\\TREVALO-Uninstall-1-0.exe\" /continue "
            "\"C:\\Users\\O'Brien Ann\\AppData\\Local\\TREVALO\" 300 302 /S");
  args.silent = false;
  EXPECT_EQ(continueCommandLine("C:\\T\\u.exe", args),
            "C:\\T\\u.exe /continue \"C:\\Users\\O'Brien Ann\\AppData\\Local\\TREVALO\" 300 302");
}

}  // namespace
