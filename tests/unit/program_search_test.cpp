#include "engine/program_search.h"

#include <gtest/gtest.h>

using namespace trevalo;

namespace {

using List = std::vector<std::string>;

TEST(ProgramCandidates, NameWithExtensionTriedAsItIsInEveryDirectory) {
  EXPECT_EQ(programCandidates("reg.exe", "C:\\Windows\\system32;C:\\Windows", ".COM;.EXE"),
            (List{"C:\\Windows\\system32\\reg.exe", "C:\\Windows\\reg.exe"}));
}

TEST(ProgramCandidates, NameWithoutExtensionTriesPathExtInOrder) {
  EXPECT_EQ(programCandidates("reg", "C:\\A;D:\\B\\", ".COM;.EXE;CMD"),
            (List{"C:\\A\\reg.COM", "C:\\A\\reg.EXE", "C:\\A\\reg.CMD", "D:\\B\\reg.COM", "D:\\B\\reg.EXE",
                  "D:\\B\\reg.CMD"}));
}

TEST(ProgramCandidates, EmptyPathExtFallsBackToTheUsualFour) {
  EXPECT_EQ(programCandidates("tool", "C:\\A", ""),
            (List{"C:\\A\\tool.COM", "C:\\A\\tool.EXE", "C:\\A\\tool.BAT", "C:\\A\\tool.CMD"}));
  EXPECT_EQ(programCandidates("tool", "C:\\A", " ; "),
            (List{"C:\\A\\tool.COM", "C:\\A\\tool.EXE", "C:\\A\\tool.BAT", "C:\\A\\tool.CMD"}));
}

TEST(ProgramCandidates, EntriesThatDependOnTheCurrentDirectoryAreSkipped) {
  EXPECT_EQ(programCandidates("reg.exe", ";.;bin;..\\x;\\rooted;C:relative;C:\\ok;;", ""), (List{"C:\\ok\\reg.exe"}));
  EXPECT_EQ(programCandidates("reg.exe", "", ".EXE"), List{});
}

TEST(ProgramCandidates, QuotedAndUncEntries) {
  EXPECT_EQ(programCandidates("p.exe", "\"C:\\Program Files\\Tool\";\\\\server\\share\\bin;c:/fwd/slash", ""),
            (List{"C:\\Program Files\\Tool\\p.exe", "\\\\server\\share\\bin\\p.exe", "c:\\fwd\\slash\\p.exe"}));
}

TEST(ProgramCandidates, NameWithDirectoryPartIsTheOnlyCandidate) {
  EXPECT_EQ(programCandidates("C:\\Tools\\reg.exe", "C:\\A", ".EXE"), List{"C:\\Tools\\reg.exe"});
  EXPECT_EQ(programCandidates(".\\reg.exe", "C:\\A", ".EXE"), List{".\\reg.exe"});
  EXPECT_EQ(programCandidates("D:reg", "C:\\A", ".EXE"), List{"D:reg"});
}

}  // namespace
