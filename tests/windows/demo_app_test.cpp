// The stand-in TREVALO.exe and the demo Uninstall.exe as built: real 32-bit
// GUI programs (64-bit in the x86-64 build) that import only KnownDLLs; the
// application opens its window with name, icon and welcome and ends cleanly
// on every way of closing it.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/text.h"
#include "tests/support/host_path.h"
#include "tests/support/icon_file.h"
#include "tests/support/pe_file.h"
#include "tests/support/pe_resources.h"
#include "tests/support/process_harness.h"

using namespace trevalo;

namespace {

std::string demoApp() { return hostPath(TREVALO_DEMO_APP); }
std::string demoUninstaller() { return hostPath(TREVALO_DEMO_UNINSTALLER); }

TEST(DemoBinaries, GuiProgramsOfTheBuildsKindImportingOnlyKnownDlls) {
  const std::set<std::string> knownDlls = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll",
                                           "shell32.dll",  "ole32.dll",  "msvcrt.dll"};
  for (const std::string& path : {demoApp(), demoUninstaller()}) {
    SCOPED_TRACE(path);
    PeFacts pe = readPe(readWholeFile(path));
    ASSERT_TRUE(pe.valid);
    EXPECT_EQ(pe.machine, TREVALO_PE_MACHINE) << "not the machine this build is for";
    EXPECT_EQ(pe.magic, TREVALO_PE_MAGIC) << "PE32 for i686, PE32+ for x86-64";
    EXPECT_EQ(pe.subsystem, 2u) << "not the Windows GUI subsystem";
    EXPECT_FALSE(pe.imports.empty());
    for (const std::string& dll : pe.imports) EXPECT_TRUE(knownDlls.count(dll)) << dll << " is not a KnownDLL";
  }
}

TEST(DemoBinaries, IconGroupAndTheInvokersRightsManifestAndNothingElse) {
  // Uninstall.exe holds "install" in its name: without the manifest Windows
  // would ask for an administrator before the user's own uninstall.
  for (const std::string& path : {demoApp(), demoUninstaller()}) {
    SCOPED_TRACE(path);
    std::vector<PeResource> resources = resourcesOf(path);
    std::map<std::string, std::vector<std::string>> names;
    for (const PeResource& r : resources) {
      EXPECT_EQ(r.language, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)) << r.type << " " << r.name;
      if (r.type != "#3") names[r.type].push_back(r.name);
    }
    EXPECT_EQ(names, (std::map<std::string, std::vector<std::string>>{{"#14", {"#1"}}, {"#24", {"#1"}}}))
        << "icons, icon group 1 and manifest 1; no version resource";
    expectAsInvokerManifestOnly(resources, readWholeFile(hostPath(TREVALO_MANIFEST)));
  }
}

TEST(DemoBinaries, ApplicationIsOverOneMebibyteByItsDebugInformation) {
  std::string app = readWholeFile(demoApp());
  EXPECT_GE(app.size(), 1048576u);
  PeFacts pe = readPe(app);
  ASSERT_TRUE(pe.valid);
  EXPECT_TRUE(pe.sections.count(".debug_info"));
  EXPECT_TRUE(pe.sections.count(".debug_macro")) << "built without -g3";
}

TEST(DemoBinaries, ApplicationCarriesTheProductIconAtEverySize) {
  // What the window's class and Explorer load. (Wine does not answer
  // another process's questions about a window's icons, so the resource is
  // checked here and the drawn icon on the screen below.)
  HMODULE module = LoadLibraryExW(ptr(demoApp()).get(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  for (int size : {16, 32, 48, 128, 256}) {
    HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
    EXPECT_NE(icon, nullptr) << size;
    if (icon) DestroyIcon(static_cast<HICON>(icon));
  }
  FreeLibrary(module);
}

struct RunningApp {
  Child child;
  HWND window = nullptr;
};

RunningApp startApp() {
  RunningApp app;
  std::string line = "\"";
  line += demoApp();
  line += '"';
  app.child = startProgram(line);
  app.window = findWindowOf(app.child.id, L"TrevaloDemoApp");
  return app;
}

TEST(DemoApp, WindowShowsNameIconAndRussianWelcome) {
  RunningApp app = startApp();
  ASSERT_NE(app.window, nullptr) << "no window appeared";
  EXPECT_EQ(windowTitle(app.window), "TREVALO");
  HWND button = FindWindowExW(app.window, nullptr, L"BUTTON", nullptr);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(windowTitle(button), "Закрыть");

  // The content as it reaches the screen: navy panel, the 128-pixel icon at
  // (40, 56) with its bright hub in the middle and its transparent corner
  // showing the panel. On top and in the corner, away from the centre where
  // other tests' windows open, so none covers it.
  SetWindowPos(app.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  RedrawWindow(app.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  DWORD_PTR ignored;
  SendMessageTimeoutW(app.window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  COLORREF panel = screenPixel(app.window, 20, 300);
  COLORREF hub = screenPixel(app.window, 40 + 64, 56 + 64);
  COLORREF corner = screenPixel(app.window, 42, 58);
  EXPECT_EQ(panel, RGB(0x08, 0x18, 0x44));
  EXPECT_GT(GetBValue(hub), 0xC0) << "icon hub not drawn";
  EXPECT_GT(GetBValue(hub), GetRValue(hub));
  EXPECT_EQ(corner, RGB(0x08, 0x18, 0x44)) << "the icon's transparent corner must show the panel";

  PostMessageW(app.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(waitExit(app.child, 10000), 0);
}

TEST(DemoApp, EveryWayOfClosingEndsWithExitCodeZero) {
  enum Way { closeButton, closeMessage, escapeKey };
  for (Way way : {closeButton, closeMessage, escapeKey}) {
    SCOPED_TRACE(way);
    RunningApp app = startApp();
    ASSERT_NE(app.window, nullptr);
    HWND button = FindWindowExW(app.window, nullptr, L"BUTTON", nullptr);
    ASSERT_NE(button, nullptr);
    switch (way) {
      case closeButton: PostMessageW(button, BM_CLICK, 0, 0); break;
      case closeMessage: PostMessageW(app.window, WM_CLOSE, 0, 0); break;
      case escapeKey:
        PostMessageW(button, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(button, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        break;
    }
    EXPECT_EQ(waitExit(app.child, 10000), 0);
    EXPECT_FALSE(IsWindow(app.window));
  }
}

}  // namespace
