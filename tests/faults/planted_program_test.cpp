// The programs the installer starts are found along PATH only: a
// powershell.exe or reg.exe planted in the current directory (a Downloads
// folder, say) never runs, and the program that does run sees none of the
// installer's handles beyond its three standard ones. Real processes: a
// witness program copied under those names, Wine's reg.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/text.h"
#include "engine/install.h"
#include "engine/process_runner.h"
#include "platform/handle.h"
#include "tests/support/install_support.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

struct WitnessRun {
  std::string program;  // the full path of the copy that ran
  std::string probes;   // what it found at the handle values it was given
};

struct PlantedPrograms : InstallWorld {
  ContextWithCancel context = withTimeout(rootContext(), 90s);
  TempDirectory downloads;  // the current directory, with the planted copies
  TempDirectory onPath;     // the one powershell.exe that PATH names
  std::string witnessLog;
  std::wstring previousDirectory;

  void SetUp() override {
    InstallWorld::SetUp();
    std::string witness = testDirectory() + "\\witness\\witness.exe";
    ASSERT_TRUE(CopyFileW(ptr(witness).get(), ptr(onPath.path + "\\powershell.exe").get(), FALSE));
    for (const char* name : {"powershell.exe", "reg.exe", "powershell.com", "reg.com", "powershell.bat"})
      ASSERT_TRUE(CopyFileW(ptr(witness).get(), ptr(downloads.path + "\\" + name).get(), FALSE)) << name;
    witnessLog = temp.path + "\\witness.log";
    setVariable("TREVALO_WITNESS_LOG", witnessLog.c_str());
    // The stand-in first, entries that would mean the current directory,
    // then the system directories, where Wine's reg.exe lives.
    setVariable("PATH", (onPath.path + ";;.;.\\;" + systemDirectory() + ";" + windowsDirectory()).c_str());
    wchar_t current[MAX_PATH];
    previousDirectory.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
    ASSERT_TRUE(SetCurrentDirectoryW(ptr(downloads.path).get()));
  }

  void TearDown() override {
    SetCurrentDirectoryW(previousDirectory.c_str());
    setVariable("TREVALO_WITNESS_LOG", nullptr);
    setVariable("TREVALO_WITNESS_HANDLES", nullptr);
    context.cancel();
    InstallWorld::TearDown();
  }

  std::vector<WitnessRun> runs() {
    std::vector<WitnessRun> out;
    if (!exists(witnessLog)) return out;
    std::string log = readBytes(witnessLog);
    std::size_t start = 0;
    while (start < log.size()) {
      std::size_t end = log.find('\n', start);
      std::string line = log.substr(start, end - start);
      std::size_t tab = line.find('\t');
      out.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
};

// An inheritable event and an inheritable file open for writing: what a
// child that inherited too much could set or write into.
struct InheritableHandles {
  UniqueHandle event;
  UniqueHandle file;
  std::string list;  // "event,file" as the witness reads them

  explicit InheritableHandles(const std::string& path) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    event.reset(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    file.reset(CreateFileW(ptr(path).get(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    list = std::to_string(reinterpret_cast<std::uintptr_t>(event.get())) + "," +
           std::to_string(reinterpret_cast<std::uintptr_t>(file.get()));
    setVariable("TREVALO_WITNESS_HANDLES", list.c_str());
  }

  std::string seenAs(const char* eventSeen, const char* fileSeen) const {
    return std::to_string(reinterpret_cast<std::uintptr_t>(event.get())) + "=" + eventSeen + ";" +
           std::to_string(reinterpret_cast<std::uintptr_t>(file.get())) + "=" + fileSeen + ";";
  }
};

TEST_F(PlantedPrograms, FullInstallRunsOnlyWhatPathNames) {
  InheritableHandles handles(temp.path + "\\inheritable.bin");
  ASSERT_TRUE(handles.event.valid() && handles.file.valid());

  MaybeError failed = installPastWineFaults(context.context, true);
  ASSERT_FALSE(failed) << failed->text;

  std::vector<WitnessRun> ran = runs();
  ASSERT_EQ(ran.size(), 1u) << "one powershell.exe run, and no planted reg.exe";
  EXPECT_EQ(ran[0].program, onPath.path + "\\powershell.exe");
  EXPECT_EQ(ran[0].probes, handles.seenAs("none", "none")) << "the child reached a handle it was not given";
  EXPECT_EQ(WaitForSingleObject(handles.event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(readSharedBytes(temp.path + "\\inheritable.bin"), "");

  // The registry values are there, so Wine's reg.exe along PATH did the
  // writing, not the copy in the current directory.
  StoredValue location = storedValue("InstallLocation");
  EXPECT_TRUE(location.present);
  EXPECT_EQ(location.data, expectedUninstallValue("InstallLocation", installDir));
  EXPECT_EQ(storedValue("Comments").data, expectedUninstallValue("Comments"));
}

TEST_F(PlantedPrograms, RunHiddenNeverRunsTheCopyInTheCurrentDirectory) {
  EXPECT_FALSE(runHidden(rootContext(), 8s, "powershell.exe", {"-Command", "exit 0"}));
  std::vector<WitnessRun> ran = runs();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].program, onPath.path + "\\powershell.exe");

  // With nothing on PATH but entries that mean the current directory, the
  // planted copies are still not taken, by full name or by PATHEXT.
  setVariable("PATH", ";.;.\\;..\\;");
  for (const char* name : {"powershell.exe", "powershell", "reg.exe", "reg"}) {
    MaybeError failed = runHidden(rootContext(), 8s, name, {});
    ASSERT_TRUE(failed) << name;
    EXPECT_EQ(failed->text, std::string(name) + ": программа " + name + " не найдена в каталогах PATH: ");
  }
  EXPECT_EQ(runs().size(), 1u) << "no planted copy ran";
}

TEST_F(PlantedPrograms, TheWitnessSeesAHandleThatIsInherited) {
  // The probe is real: started the plain way, inheriting every inheritable
  // handle, the witness does reach both.
  InheritableHandles handles(temp.path + "\\inheritable.bin");
  std::string path = onPath.path + "\\powershell.exe";
  ASSERT_TRUE(runInheritingEverything(path, "\"" + path + "\"", 10000));
  std::vector<WitnessRun> ran = runs();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].probes, handles.seenAs("event", "file"));
  EXPECT_EQ(WaitForSingleObject(handles.event.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(readSharedBytes(temp.path + "\\inheritable.bin"), "leak");
}

}  // namespace
