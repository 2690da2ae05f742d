// What a 64-bit Windows changes for the installer. On Windows 10/11 x64 the
// 32-bit installer runs under WoW64: C:\Windows\System32 is redirected to
// SysWOW64 for it, so the reg.exe and powershell.exe it starts are the
// 32-bit ones, and registry keys may have a second, 32-bit view. The same
// program built for x86-64 runs natively; every prefix here is 64-bit.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/text.h"
#include "engine/install.h"
#include "engine/program_search.h"
#include "tests/support/install_support.h"
#include "ui/install_state.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

constexpr bool thirtyTwoBit = sizeof(void*) == 4;

TEST(Wow64, ThirtyTwoBitProgramsRunUnderWow64AndOthersNatively) {
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  // A 32-bit test program that is not under WoW64 would mean a 32-bit
  // prefix: a Windows our users do not have.
  EXPECT_EQ(wow64 != FALSE, thirtyTwoBit);
}

// The runner looks programs up along PATH; with the system folder there, the
// first candidate is System32's own file, and for a 32-bit process that
// name leads to the 32-bit program in SysWOW64.
TEST(Wow64, SystemToolsOnPathAreOfTheInstallersOwnKind) {
  std::string path = systemDirectory() + ";" + systemDirectory() + "\\WindowsPowerShell\\v1.0";
  for (const char* tool : {"reg.exe", "powershell.exe"}) {
    SCOPED_TRACE(tool);
    std::string found;
    for (const std::string& candidate : programCandidates(tool, path, ".COM;.EXE")) {
      DWORD attributes = GetFileAttributesW(ptr(candidate).get());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        found = candidate;
        break;
      }
    }
    ASSERT_FALSE(found.empty()) << "no " << tool << " along " << path;
    EXPECT_EQ(found.rfind(systemDirectory(), 0), 0u) << found;
    DWORD kind = 0;
    ASSERT_TRUE(GetBinaryTypeW(ptr(found).get(), &kind)) << found;
    EXPECT_EQ(kind, thirtyTwoBit ? static_cast<DWORD>(SCS_32BIT_BINARY) : static_cast<DWORD>(SCS_64BIT_BINARY))
        << found;
  }
}

struct Wow64Install : InstallWorld {
  ContextWithCancel context = withTimeout(rootContext(), 90s);
  void TearDown() override {
    context.cancel();
    InstallWorld::TearDown();
  }
};

// Settings → Apps is a 64-bit program: it must find the entry that the
// installer's reg.exe wrote, in the one view of the user's hive.
TEST_F(Wow64Install, UninstallEntryIsWhereA64BitReaderLooks) {
  ASSERT_FALSE(install(context.context, false, postInstallProgress)) << "the install itself failed";
  const std::string subkey = expectedUninstallSubkey();
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    SCOPED_TRACE(view == KEY_WOW64_64KEY ? "64-bit view" : "32-bit view");
    wchar_t data[64] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, ptr(subkey).get(), L"DisplayName",
                           RRF_RT_REG_SZ | static_cast<DWORD>(view), nullptr, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(fromUtf16(data), expectedUninstallValue("DisplayName"));
  }
  HKEY redirected = nullptr;
  // The same key under Software\Wow6432Node, where a redirected 32-bit write
  // would land.
  const std::string software = "Software\\";
  ASSERT_EQ(subkey.compare(0, software.size(), software), 0) << subkey;
  std::string wow6432 = software + "Wow6432Node\\" + subkey.substr(software.size());
  LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, ptr(wow6432).get(), 0, KEY_READ | KEY_WOW64_64KEY, &redirected);
  if (opened == ERROR_SUCCESS) RegCloseKey(redirected);
  EXPECT_EQ(opened, ERROR_FILE_NOT_FOUND) << "the entry went under Wow6432Node, where Settings does not look";
}

}  // namespace
