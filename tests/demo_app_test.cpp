// The stand-in TREVALO.exe and the demo Uninstall.exe as built: real 32-bit
// GUI programs that import only KnownDLLs; the application opens its window
// with name, icon and welcome and ends cleanly on every way of closing it.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/text.h"
#include "tests/host_path.h"
#include "tests/icon_file.h"
#include "tests/process_harness.h"

namespace {

std::string demoApp() { return hostPath(TREVALO_DEMO_APP); }
std::string demoUninstaller() { return hostPath(TREVALO_DEMO_UNINSTALLER); }

struct PeFacts {
  bool valid = false;
  unsigned machine = 0;
  unsigned subsystem = 0;
  unsigned magic = 0;
  std::set<std::string> imports;  // lower case
  std::set<std::string> sections;
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

PeFacts readPe(const std::string& d) {
  PeFacts pe;
  if (d.size() < 0x40 || d.compare(0, 2, "MZ") != 0) return pe;
  std::size_t nt = littleEndian(d, 0x3C, 4);
  if (nt + 24 + 96 > d.size() || d.compare(nt, 4, std::string("PE\0\0", 4)) != 0) return pe;
  pe.machine = littleEndian(d, nt + 4, 2);
  std::size_t sectionCount = littleEndian(d, nt + 6, 2);
  std::size_t optionalSize = littleEndian(d, nt + 20, 2);
  std::size_t opt = nt + 24;
  pe.magic = littleEndian(d, opt, 2);
  pe.subsystem = littleEndian(d, opt + 68, 2);
  std::uint32_t importRva = littleEndian(d, opt + 104, 4);  // data directory 1 (PE32)
  std::size_t sections = opt + optionalSize;
  auto fileOffset = [&](std::uint32_t rva) -> std::size_t {
    for (std::size_t i = 0; i < sectionCount; ++i) {
      std::size_t s = sections + 40 * i;
      std::uint32_t va = littleEndian(d, s + 12, 4), size = littleEndian(d, s + 16, 4), raw = littleEndian(d, s + 20, 4);
      if (rva >= va && rva < va + size) return raw + (rva - va);
    }
    return d.size();
  };
  for (std::size_t i = 0; i < sectionCount && sections + 40 * (i + 1) <= d.size(); ++i) {
    std::string name = d.substr(sections + 40 * i, 8);
    std::size_t nameEnd = name.find('\0');
    name = name.substr(0, nameEnd);
    if (!name.empty() && name[0] == '/') {
      // A long name: an offset into the COFF string table.
      std::size_t table = littleEndian(d, nt + 12, 4) + 18 * littleEndian(d, nt + 16, 4);
      std::size_t at = table + std::stoul(name.substr(1));
      if (at < d.size()) name = d.substr(at, d.find('\0', at) - at);
    }
    pe.sections.insert(name);
  }
  for (std::size_t desc = fileOffset(importRva); desc + 20 <= d.size(); desc += 20) {
    std::uint32_t nameRva = littleEndian(d, desc + 12, 4);
    if (nameRva == 0) break;
    std::size_t at = fileOffset(nameRva);
    if (at >= d.size()) return pe;
    pe.imports.insert(lower(d.substr(at, d.find('\0', at) - at)));
  }
  pe.valid = true;
  return pe;
}

TEST(DemoBinaries, ThirtyTwoBitGuiProgramsImportingOnlyKnownDlls) {
  const std::set<std::string> knownDlls = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll",
                                           "shell32.dll",  "ole32.dll",  "msvcrt.dll"};
  for (const std::string& path : {demoApp(), demoUninstaller()}) {
    SCOPED_TRACE(path);
    PeFacts pe = readPe(readWholeFile(path));
    ASSERT_TRUE(pe.valid);
    EXPECT_EQ(pe.machine, 0x14Cu) << "not i386";
    EXPECT_EQ(pe.magic, 0x10Bu) << "not PE32";
    EXPECT_EQ(pe.subsystem, 2u) << "not the Windows GUI subsystem";
    EXPECT_FALSE(pe.imports.empty());
    for (const std::string& dll : pe.imports) EXPECT_TRUE(knownDlls.count(dll)) << dll << " is not a KnownDLL";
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

// A pixel of the window's client area as the screen shows it.
COLORREF screenPixel(HWND window, int x, int y) {
  POINT at{x, y};
  ClientToScreen(window, &at);
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, at.x, at.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

TEST(DemoBinaries, ApplicationCarriesTheProductIconAtEverySize) {
  // What the window's class and Explorer load. (Wine does not answer
  // another process's questions about a window's icons, so the resource is
  // checked here and the drawn icon on the screen below.)
  HMODULE module = LoadLibraryExW(ptr(demoApp()).get(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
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
