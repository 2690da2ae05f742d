#include "core/path.h"

#include <gtest/gtest.h>

using namespace trevalo;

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

TEST(CleanPath, UncVolumeReadsBackTheSame) {
  // A server without a share, and repeated separators between server and
  // share: the result must read back as the same volume ("\\server\\" or
  // "\\server\x" would not), so cleaning it again changes nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"\\\\server", "\\\\server\\"},
      {"\\\\server\\", "\\\\server\\"},
      {"\\\\server\\\\", "\\\\server\\"},
      {"\\\\server\\\\share", "\\\\server\\share\\"},
      {"//server//share/a", "\\\\server\\share\\a"},
      {"\\\\server\\\\share\\..", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
  };
  for (const auto& [path, clean] : cases) {
    EXPECT_EQ(cleanPath(path), clean) << path;
    EXPECT_EQ(cleanPath(cleanPath(path)), clean) << path;
  }
  EXPECT_EQ(joinPath({"\\\\server", "TREVALO", "TREVALO.exe"}), "\\\\server\\TREVALO\\TREVALO.exe");
}

TEST(CleanPath, RelativePathNeverTurnsIntoADrivePath) {
  // Dropping "." or resolving ".." must not leave "C:..." at the front of a
  // relative path, which would then name a place on drive C:.
  const std::pair<const char*, const char*> cases[] = {
      {"a\\..\\C:\\Windows", ".\\C:\\Windows"},
      {".\\C:x", ".\\C:x"},
      {"a/../c:", ".\\c:"},
      {"..\\C:x", "..\\C:x"},
      {"C:x", "C:x"},  // a drive-relative path as given stays one
  };
  for (const auto& [path, clean] : cases) {
    EXPECT_EQ(cleanPath(path), clean) << path;
    EXPECT_EQ(cleanPath(cleanPath(path)), clean) << path;
  }
  EXPECT_EQ(joinPath({"a\\..", "C:\\x"}), ".\\C:\\x");
}

TEST(LastElement, TakesTheNameAfterTheLastSeparator) {
  EXPECT_EQ(lastElement("reg.exe"), "reg.exe");
  EXPECT_EQ(lastElement("C:\\Windows\\system32\\reg.exe"), "reg.exe");
  EXPECT_EQ(lastElement("C:/tools/powershell.exe"), "powershell.exe");
  EXPECT_EQ(lastElement("C:reg.exe"), "reg.exe");
  EXPECT_EQ(lastElement("dir\\"), "");
}

TEST(IsAbsolutePath, OnlyADriveWithItsRootOrAUncName) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\Users\\a\\AppData\\Local", true},
      {"c:/Users/a", true},
      {"C:\\", true},
      {"C:\\Users\\a ", true},  // a trailing blank is the element's
      {"\\\\server\\share\\AppData", true},
      {"//server/share", true},
      {"\\\\?\\C:\\Users", true},
      {"\\\\server", true},  // no share: refused later, by the file system
      {"AppData", false},
      {"AppData\\Local", false},
      {".\\AppData", false},
      {"..\\AppData", false},
      {"\\Users\\a\\AppData", false},  // the current drive's root
      {"/Users/a", false},
      {"C:", false},
      {"C:AppData", false},  // drive C:'s current folder
      {" C:\\Users", false},
      {"", false},
      {" \t", false},
      {"\\\\", false},
      {"\\\\\\server\\share", false},
  };
  for (const auto& [path, absolute] : cases) EXPECT_EQ(isAbsolutePath(path), absolute) << path;
}

TEST(HasDirectoryPart, BareNamesOnly) {
  EXPECT_FALSE(hasDirectoryPart("powershell.exe"));
  EXPECT_FALSE(hasDirectoryPart("reg"));
  EXPECT_TRUE(hasDirectoryPart(".\\reg.exe"));
  EXPECT_TRUE(hasDirectoryPart("C:reg.exe"));
  EXPECT_TRUE(hasDirectoryPart("tools/reg.exe"));
}

}  // namespace
