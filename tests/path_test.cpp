#include "engine/path.h"

#include <gtest/gtest.h>

namespace {

TEST(JoinPath, WindowsRules) {
  struct {
    std::string got, expected;
  } cases[] = {
      {joinPath({"C:\\Users\\a\\AppData\\Local", "TREVALO"}), "C:\\Users\\a\\AppData\\Local\\TREVALO"},
      {joinPath({"C:\\Users\\a\\AppData\\Local\\", "TREVALO"}), "C:\\Users\\a\\AppData\\Local\\TREVALO"},
      {joinPath({"C:/Users//a///Local", "TREVALO"}), "C:\\Users\\a\\Local\\TREVALO"},
      {joinPath({"C:\\Users\\.\\a\\..\\b", "TREVALO"}), "C:\\Users\\b\\TREVALO"},
      {joinPath({"C:\\Users\\a ", "TREVALO"}), "C:\\Users\\a \\TREVALO"},  // trailing blank kept
      {joinPath({" C:\\x", "TREVALO"}), " C:\\x\\TREVALO"},
      {joinPath({"C:\\", "TREVALO"}), "C:\\TREVALO"},
      {joinPath({"C:", "TREVALO"}), "C:\\TREVALO"},
      {joinPath({"c:\\..\\..", "TREVALO"}), "c:\\TREVALO"},  // ".." stops at the root
      {joinPath({"\\\\server\\share", "TREVALO"}), "\\\\server\\share\\TREVALO"},
      {joinPath({"\\\\server\\share\\..\\x", "TREVALO"}), "\\\\server\\share\\x\\TREVALO"},
      {joinPath({"//server/share/dir", "TREVALO"}), "\\\\server\\share\\dir\\TREVALO"},
      {joinPath({"C:\\Users\\Пользователь\\AppData\\Local", "TREVALO", "TREVALO.exe"}),
       "C:\\Users\\Пользователь\\AppData\\Local\\TREVALO\\TREVALO.exe"},
      {joinPath({"C:\\Users\\o'brien", "TREVALO"}), "C:\\Users\\o'brien\\TREVALO"},
      {joinPath({"", "TREVALO"}), "TREVALO"},
      {joinPath({"a\\..\\..\\b", "c"}), "..\\b\\c"},  // ".." kept at the front of a relative path
      {joinPath({"\\", "x"}), "\\x"},
      {joinPath({"", ""}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(CleanPath, EmptyAndDotBecomeDot) {
  EXPECT_EQ(cleanPath(""), ".");
  EXPECT_EQ(cleanPath("."), ".");
  EXPECT_EQ(cleanPath("a\\.."), ".");
  EXPECT_EQ(cleanPath("C:"), "C:");
  EXPECT_EQ(cleanPath("C:a\\..\\b"), "C:b");
}

TEST(LastElement, TakesTheNameAfterTheLastSeparator) {
  EXPECT_EQ(lastElement("reg.exe"), "reg.exe");
  EXPECT_EQ(lastElement("C:\\Windows\\system32\\reg.exe"), "reg.exe");
  EXPECT_EQ(lastElement("C:/tools/powershell.exe"), "powershell.exe");
  EXPECT_EQ(lastElement("C:reg.exe"), "reg.exe");
  EXPECT_EQ(lastElement("dir\\"), "");
}

TEST(HasDirectoryPart, BareNamesOnly) {
  EXPECT_FALSE(hasDirectoryPart("powershell.exe"));
  EXPECT_FALSE(hasDirectoryPart("reg"));
  EXPECT_TRUE(hasDirectoryPart(".\\reg.exe"));
  EXPECT_TRUE(hasDirectoryPart("C:reg.exe"));
  EXPECT_TRUE(hasDirectoryPart("tools/reg.exe"));
}

}  // namespace
