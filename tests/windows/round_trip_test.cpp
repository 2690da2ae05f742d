// Install, then uninstall, for real under Wine: the install engine deploys
// the payload that TREVALO-Setup.exe carries (loaded as a data module), the
// stand-in powershell.exe saves real shortcuts as the installer's script
// asks, Wine's reg.exe writes the uninstall entry; the installed
// Uninstall.exe, run silently, must then leave the profile exactly as it was
// before the install, neighbours included.
//
// It uses the user's shell folders and uninstall entries of the one Wine
// prefix, so CTest keeps it apart from the other tests that do
// (RESOURCE_LOCK), and from those that read the screen: TREVALO's window
// shows for a moment.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/context.h"
#include "core/path.h"
#include "core/text.h"
#include "demo/uninstall_args.h"
#include "engine/event_queue.h"
#include "engine/install.h"
#include "engine/payload.h"
#include "tests/support/fake_profile.h"
#include "tests/support/host_path.h"
#include "tests/support/install_oracle.h"
#include "tests/support/install_support.h"
#include "tests/support/process_harness.h"
#include "tests/support/profile_snapshot.h"
#include "tests/support/shortcut_file.h"
#include "tests/support/windows_support.h"
#include "ui/install_state.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

std::string fileSizeText(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  EXPECT_TRUE(GetFileAttributesExW(ptr(path).get(), GetFileExInfoStandard, &data)) << path;
  return std::to_string((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// The snapshot lines a complete install adds to a profile.
std::set<std::string> installedLines(const Profile& p, bool desktop) {
  const std::string link = expectedShortcutName();
  const std::string entry = "registry " + expectedUninstallKeyName() + "\\";
  std::set<std::string> lines = {"file " + p.relative(p.installDir) + "\\", "programs " + link, entry};
  for (const std::string& name : expectedFiles())
    lines.insert("file " + p.relative(joinPath({p.installDir, name})) + "|" + fileSizeText(demoFile(name)));
  if (desktop) lines.insert("desktop " + link);
  // Seven string values (type 1, REG_SZ).
  for (const auto& [name, data] : expectedUninstallValues(p.installDir)) lines.insert(entry + name + "=1:" + data);
  return lines;
}

std::set<std::string> joined(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

ShortcutFields shortcutIn(const std::string& folder) {
  ShortcutFields fields;
  std::string lnk = joinPath({folder, expectedShortcutName()});
  EXPECT_TRUE(readShortcutFile(lnk, fields)) << lnk;
  return fields;
}

void expectShortcutTo(const std::string& folder, const std::string& installDir) {
  SCOPED_TRACE(folder);
  ShortcutFields fields = shortcutIn(folder);
  EXPECT_EQ(fields.target, joinPath({installDir, expectedApplicationFile()}));
  // Wine keeps the path string only in the ANSI code page; the item list
  // above holds the exact one.
  if (survivesAnsiCodePage(installDir)) {
    EXPECT_EQ(fields.path, joinPath({installDir, expectedApplicationFile()}));
  }
  EXPECT_EQ(fields.workingDirectory, installDir);
  EXPECT_EQ(fields.description, expectedShortcutDescription());
  EXPECT_EQ(fields.iconPath, joinPath({installDir, expectedIconFile()}));
  EXPECT_EQ(fields.iconIndex, 0);
}

void expectSameShortcut(const ShortcutFields& a, const ShortcutFields& b) {
  EXPECT_EQ(a.target, b.target);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.workingDirectory, b.workingDirectory);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.iconPath, b.iconPath);
  EXPECT_EQ(a.iconIndex, b.iconIndex);
}

struct RoundTrip : ::testing::Test {
  HMODULE setup = nullptr;

  void SetUp() override {
    std::string setupPath = hostPath(TREVALO_SETUP_EXE);
    setup = LoadLibraryExW(ptr(setupPath).get(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(setup, nullptr) << setupPath;
    setPayloadModuleForTesting(setup);
    // Wine sets PATH from its own profile: the stand-in goes first here, and
    // Wine's reg.exe is found in the system directory behind it.
    std::string standIn = childProgramsDirectory() + "\\stand-ins\\powershell";
    setVariable("PATH", (standIn + ";" + childSystemDirectory() + ";" + windowsDirectory()).c_str());
    setVariable("PATHEXT", ".COM;.EXE;.BAT;.CMD");
    setVariable("TREVALO_FAKE_POWERSHELL", "save");
    for (const char* name : {"TREVALO_FAKE_POWERSHELL_FILE", "TREVALO_FAKE_LOG", "TREVALO_FAKE_MESSAGE"})
      setVariable(name, nullptr);
  }

  void TearDown() override {
    setPayloadModuleForTesting(nullptr);
    if (setup) FreeLibrary(setup);
    setVariable("TREVALO_FAKE_POWERSHELL", nullptr);
  }

  // LOCALAPPDATA becomes the folder `name` below the profile's root.
  static void useLocal(Profile& p, const std::string& name) {
    p.local = joinPath({p.root, name});
    p.installDir = joinPath({p.local, expectedFolderName()});
    CreateDirectoryW(ptr(p.local).get(), nullptr);
    setVariable("LOCALAPPDATA", p.local.c_str());
  }

  [[nodiscard]] static MaybeError runInstall(bool desktop) {
    ContextWithCancel context = withTimeout(rootContext(), 90s);
    MaybeError result = installPastWineFaults(context.context, desktop);
    context.cancel();
    installEvent event;
    while (takeEvent(installEvents, event)) {
    }
    return result;
  }

  // Installs and checks the result in full: exactly the installer's lines
  // are new in the profile, the files are the payload's, the shortcuts are
  // what the script asked for.
  static void installAndCheck(const Profile& p, bool desktop) {
    std::set<std::string> before = p.snapshot();
    MaybeError failed = runInstall(desktop);
    ASSERT_FALSE(failed) << failed->text;
    std::set<std::string> expected = joined(before, installedLines(p, desktop));
    std::set<std::string> installed = p.snapshot();
    EXPECT_EQ(installed, expected) << describeChange(expected, installed);
    for (const std::string& name : expectedFiles())
      EXPECT_TRUE(readBytes(joinPath({p.installDir, name})) == readBytes(demoFile(name))) << name << " differs";
    expectShortcutTo(p.programs, p.installDir);
    if (desktop) expectShortcutTo(p.desktop, p.installDir);
  }
};

TEST_F(RoundTrip, InstallThenUninstallLeavesTheProfileAsItWas) {
  // The second folder needs quoting in the shortcut script; the third is a
  // Russian profile name, which Wine cannot keep in a shortcut's path string
  // (the uninstaller must read the target from the item list).
  for (const char* local : {"Local", "Local O'Brien ‘x’ — ‚y", "Local Мария ‛"}) {
    SCOPED_TRACE(local);
    Profile p;
    useLocal(p, local);
    ASSERT_TRUE(writeFile(joinPath({p.local, "beside TREVALO.txt"}), "stays"));
    std::set<std::string> before = p.snapshot();
    installAndCheck(p, true);
    EXPECT_EQ(uninstallSilently(p), exitRemoved);
    std::set<std::string> after = p.snapshot();
    EXPECT_EQ(after, before) << describeChange(before, after);
    EXPECT_FALSE(exists(p.installDir));
  }
}

TEST_F(RoundTrip, WithoutTheDesktopOptionAnOlderDesktopShortcutStays) {
  Profile p;
  useLocal(p, "Local");
  // Another TREVALO's shortcut, there before this one was installed.
  const std::string elsewhere = "C:\\Program Files\\TREVALO";
  p.addShortcut(p.desktop, "desktop", elsewhere);
  ShortcutFields older = shortcutIn(p.desktop);
  ASSERT_EQ(older.path, joinPath({elsewhere, expectedApplicationFile()}));
  std::set<std::string> before = p.snapshot();
  ASSERT_TRUE(before.count("desktop " + expectedShortcutName()));

  installAndCheck(p, false);
  expectSameShortcut(shortcutIn(p.desktop), older);

  EXPECT_EQ(uninstallSilently(p), exitRemoved);
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, before) << describeChange(before, after);
  expectSameShortcut(shortcutIn(p.desktop), older);
}

TEST_F(RoundTrip, ReinstallWithoutTheDesktopOptionThenUninstallLeavesNothing) {
  // The desktop shortcut of the first install points at this folder, so the
  // uninstaller removes it although the last install did not make it.
  Profile p;
  useLocal(p, "Local");
  std::set<std::string> before = p.snapshot();
  installAndCheck(p, true);
  std::set<std::string> first = p.snapshot();
  MaybeError failed = runInstall(false);
  ASSERT_FALSE(failed) << failed->text;
  std::set<std::string> second = p.snapshot();
  EXPECT_EQ(second, first) << describeChange(first, second);
  expectShortcutTo(p.desktop, p.installDir);

  EXPECT_EQ(uninstallSilently(p), exitRemoved);
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, before) << describeChange(before, after);
}

TEST_F(RoundTrip, UninstallWhileTrevaloRunsRefusesAndRemovesNothing) {
  Profile p;
  useLocal(p, "Local");
  std::set<std::string> before = p.snapshot();
  installAndCheck(p, true);
  std::set<std::string> installed = p.snapshot();
  {
    RunningTrevalo app(p);
    ASSERT_NE(app.window, nullptr) << "the installed TREVALO.exe shows no window";
    Child child = p.start("/S");
    EXPECT_EQ(waitExit(child), exitRefused);
    EXPECT_TRUE(waitJobEmpty(child));
    std::set<std::string> refused = p.snapshot();
    EXPECT_EQ(refused, installed) << describeChange(installed, refused);
    expectShortcutTo(p.programs, p.installDir);
    expectShortcutTo(p.desktop, p.installDir);
    EXPECT_EQ(app.close(), 0);
  }
  // Once TREVALO has ended the same installation goes.
  EXPECT_EQ(uninstallSilently(p), exitRemoved);
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, before) << describeChange(before, after);
}

}  // namespace
