// The built installer run from a Downloads folder that also holds files
// planted under the names of what it loads and starts: DLLs that a window
// program loads while it runs (uxtheme.dll, dwmapi.dll, msctf.dll, and
// winex11.drv, Wine's display driver), and powershell.exe and reg.exe. The
// installer loads none of the DLLs, since its first act is to limit the DLL
// search to the system directory, and starts neither program, since it
// looks for programs along PATH only.
//
// The control for the DLLs is the same installer with that one call turned
// into a harmless one (its import renamed in a copy of the file): it does
// load them, so the plant is real. Wine takes a DLL beside a program only
// when its load order says native first; Wine's per-program DLL overrides
// give the planted names that order for both copies, which is how Windows
// treats every DLL that is not a KnownDLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/text.h"
#include "tests/support/host_path.h"
#include "tests/support/install_oracle.h"
#include "tests/support/process_harness.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

namespace {

const char* const plantedDlls[] = {"uxtheme.dll", "dwmapi.dll", "msctf.dll", "winex11.drv"};
const std::wstring uninstallKey = ptr(expectedUninstallSubkey()).get();
const wchar_t* const uninstallSubkey = uninstallKey.c_str();
const char* const programs[] = {"TREVALO-Setup.exe", "Unprotected-Setup.exe"};

std::wstring overridesKey(const char* program) {
  return L"Software\\Wine\\AppDefaults\\" + std::wstring(ptr(program).get()) + L"\\DllOverrides";
}

// Native first for the planted names, in these two programs only.
void setOverrides(bool on) {
  for (const char* program : programs) {
    std::wstring key = overridesKey(program);
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    if (!on) continue;
    for (const char* name : plantedDlls) {
      std::string base(name);
      if (base.ends_with(".dll")) base.resize(base.size() - 4);
      const wchar_t order[] = L"native,builtin";
      EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), ptr(base).get(), REG_SZ, order, sizeof order),
                ERROR_SUCCESS);
    }
  }
}

struct DownloadsFolder : ::testing::Test {
  TempDirectory downloads;  // the installer, the planted files, the current directory
  TempDirectory profile;    // LOCALAPPDATA
  TempDirectory onPath;     // the powershell.exe that PATH names
  std::string plantedLog, witnessLog;
  std::vector<std::pair<std::string, std::string>> environment;

  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, uninstallSubkey);
    std::string setup = readBytes(hostPath(TREVALO_SETUP_EXE));
    writeBytes(downloads.path + "\\TREVALO-Setup.exe", setup);

    // The same file with the call that limits the DLL search renamed to
    // SetErrorMode, which takes one argument as well and changes nothing
    // that matters here.
    const std::string call("SetDefaultDllDirectories\0", 25);
    std::size_t at = setup.find(call);
    ASSERT_NE(at, std::string::npos) << "the installer imports SetDefaultDllDirectories";
    ASSERT_EQ(setup.find(call, at + 1), std::string::npos);
    std::string harmless("SetErrorMode");
    harmless.resize(call.size(), '\0');
    writeBytes(downloads.path + "\\Unprotected-Setup.exe", setup.replace(at, call.size(), harmless));

    std::string dll = readBytes(hostPath(TREVALO_PLANTED_DLL));
    for (const char* name : plantedDlls) writeBytes(downloads.path + "\\" + name, dll);
    setOverrides(true);
    std::string witness = readBytes(testDirectory() + "\\witness\\witness.exe");
    for (const char* name : {"powershell.exe", "reg.exe"}) writeBytes(downloads.path + "\\" + name, witness);
    writeBytes(onPath.path + "\\powershell.exe", witness);

    plantedLog = downloads.path + "\\planted-dlls.log";
    witnessLog = profile.path + "\\witness.log";
    environment = {{"TREVALO_PLANTED_LOG", plantedLog},
                   {"TREVALO_WITNESS_LOG", witnessLog},
                   {"LOCALAPPDATA", profile.path + "\\Local"},
                   {"PATH", onPath.path + ";" + systemDirectory() + ";" + windowsDirectory()},
                   {"PATHEXT", ".COM;.EXE;.BAT;.CMD"}};
  }

  void TearDown() override {
    setOverrides(false);
    RegDeleteTreeW(HKEY_CURRENT_USER, uninstallSubkey);
  }

  // Read with every share mode: a planted DLL in a running installer may be
  // appending to the log at that very moment.
  std::string loadedDlls() { return exists(plantedLog) ? readSharedBytes(plantedLog) : ""; }

  Child start(const char* program) {
    return startProgram("\"" + downloads.path + "\\" + program + "\"", environment, downloads.path);
  }

  std::string setupLog() {
    std::string path = profile.path + "\\Local\\" + expectedFolderName() + "\\setup.log";
    return exists(path) ? readSharedBytes(path) : "(no setup.log)";
  }
};

bool uninstallValuePresent(const std::string& name) {
  return RegGetValueW(HKEY_CURRENT_USER, uninstallSubkey, ptr(name).get(), RRF_RT_REG_SZ, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

TEST_F(DownloadsFolder, InstallerLoadsNoneOfThePlantedDlls) {
  Child setup = start("TREVALO-Setup.exe");
  ASSERT_TRUE(setup.process.valid());
  HWND window = findWindowOf(setup.id, L"TrevaloModernInstallerV10", 20000);
  ASSERT_NE(window, nullptr) << "no installer window; DLLs it loaded from the folder: " << loadedDlls();
  // Let it paint and settle before looking.
  Sleep(1000);
  EXPECT_EQ(loadedDlls(), "");
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(waitExit(setup, 15000), 0);
  EXPECT_EQ(loadedDlls(), "");
}

TEST_F(DownloadsFolder, WithoutTheSearchLimitTheSameInstallerLoadsThem) {
  Child unprotected = start("Unprotected-Setup.exe");
  ASSERT_TRUE(unprotected.process.valid());
  DWORD begin = GetTickCount();
  while (loadedDlls().empty() && GetTickCount() - begin < 20000 && waitExit(unprotected, 100) == -1) {
  }
  Sleep(500);
  endJob(unprotected, 10000);
  std::string loaded = loadedDlls();
  std::printf("without the search limit the installer loaded:\n%s", loaded.c_str());
  EXPECT_NE(loaded.find(downloads.path + "\\"), std::string::npos)
      << "the control loaded nothing planted, so the other test proves nothing: " << loaded;
}

TEST_F(DownloadsFolder, FullInstallStartsNothingPlanted) {
  Child setup = start("TREVALO-Setup.exe");
  ASSERT_TRUE(setup.process.valid());
  HWND window = findWindowOf(setup.id, L"TrevaloModernInstallerV10", 20000);
  ASSERT_NE(window, nullptr);
  // A press on "Установить  →", the primary button.
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(800, 550));

  // The finished page: every step has run and the state has left
  // stateWorking, so the close below ends the window instead of cancelling.
  ASSERT_TRUE(waitForFinishedPage(window, 60000)) << "the install did not finish: " << setupLog();
  // The last of the uninstall values is written.
  ASSERT_TRUE(uninstallValuePresent(expectedUninstallValues("").back().name)) << setupLog();

  std::string installDir = profile.path + "\\Local\\" + expectedFolderName();
  for (const std::string& name : expectedFiles()) EXPECT_TRUE(exists(installDir + "\\" + name)) << name;
  ASSERT_TRUE(exists(witnessLog));
  std::string runs = readBytes(witnessLog);
  EXPECT_EQ(runs.substr(0, runs.find('\t')), onPath.path + "\\powershell.exe");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << "one powershell.exe run and no planted reg.exe: " << runs;
  EXPECT_EQ(loadedDlls(), "");

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(waitExit(setup, 15000), 0);
}

}  // namespace
