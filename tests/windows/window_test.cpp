// The window procedure on a real window: every press area in every state,
// the close request, erasing, the queue wake-ups, and what the window shows
// of an error longer than its line.
#include "ui/window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/main_window.h"
#include "tests/support/canvas.h"
#include "tests/support/windows_support.h"
#include "ui/draw.h"
#include "ui/install_state.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

constexpr const char* cancelText = "Отмена… дождитесь завершения текущей операции";

LPARAM at(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

bool quitPosted() {
  MSG message;
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

bool needsRepaint(HWND window) { return GetUpdateRect(window, nullptr, FALSE) != 0; }

// Caption presses sent to any window of this thread, seen by a message hook.
int captionPresses = 0;
LRESULT CALLBACK watchCaptionPresses(int code, WPARAM wParam, LPARAM lParam) {
  auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->message == WM_NCLBUTTONDOWN && sent->wParam == HTCAPTION && sent->lParam == 0)
    ++captionPresses;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

enum class Action {
  destroy,  // the window goes, the quit message follows
  drag,     // the press becomes a caption press
  flip,     // the desktop option flips and the window repaints
  cancel,   // the install's cancel operation runs, the status line changes
  start,    // an install starts
  launch,   // the installed application is started
  passOn,   // DefWindowProcW: nothing changes
};

const char* name(Action a) {
  switch (a) {
    case Action::destroy: return "destroy";
    case Action::drag: return "drag";
    case Action::flip: return "flip";
    case Action::cancel: return "cancel";
    case Action::start: return "start";
    case Action::launch: return "launch";
    case Action::passOn: return "passOn";
  }
  return "?";
}

class WindowProcedure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    createFonts();
    ASSERT_TRUE(registerWindowClass(GetModuleHandleW(nullptr)));
  }

  void SetUp() override {
    // No payload in this program: a started install fails at its first
    // file, and a launch finds no application; both only need to begin.
    setVariable("LOCALAPPDATA", temp.path.c_str());
    window = createMainWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(window, nullptr);
    settle();
  }

  void TearDown() override {
    settle();
    if (IsWindow(window)) DestroyWindow(window);
    quitPosted();
    cancelInstall = CancelFunc{};
  }

  // Lets any worker finish and drops what it queued, then clears the
  // window's update region and any quit message.
  void settle() {
    pumpUntil([] { return installState != stateWorking; }, 20s);
    pumpUntil([] { return false; }, 50ms);
    if (IsWindow(window)) ValidateRect(window, nullptr);
    quitPosted();
  }

  void enter(InstallState state) {
    installState = state;
    installProgress = state == stateWorking ? 48 : 0;
    statusText = "before";
    errorText = state == stateFailed ? "earlier failure" : "";
    createDesktopShortcut = true;
    ValidateRect(window, nullptr);
  }

  TempDirectory temp;
  HWND window = nullptr;
};

struct PressCase {
  InstallState state;
  int x, y;
  Action expected;
};

TEST_F(WindowProcedure, PressesByAreaAndState) {
  const PressCase cases[] = {
      // Close glyph and its borders.
      {stateReady, 932, 6, Action::destroy},
      {stateReady, 969, 41, Action::destroy},
      {stateDone, 950, 20, Action::destroy},
      {stateFailed, 950, 20, Action::destroy},
      {stateWorking, 932, 6, Action::cancel},
      // Header strip: a drag in every state, negative coordinates included.
      {stateReady, 931, 41, Action::drag},
      {stateReady, 970, 6, Action::drag},
      {stateWorking, 500, 47, Action::drag},
      {stateDone, -1, 16, Action::drag},
      {stateFailed, 256, -1, Action::drag},
      {stateReady, 500, 48, Action::passOn},
      // Desktop option: live on the ready and failed pages only.
      {stateReady, 360, 474, Action::flip},
      {stateReady, 699, 515, Action::flip},
      {stateFailed, 500, 490, Action::flip},
      {stateReady, 700, 474, Action::passOn},
      {stateReady, 360, 516, Action::passOn},
      {stateWorking, 500, 490, Action::passOn},
      {stateDone, 500, 490, Action::passOn},
      // Secondary button.
      {stateReady, 586, 526, Action::destroy},
      {stateDone, 709, 577, Action::destroy},
      {stateFailed, 650, 550, Action::destroy},
      {stateWorking, 650, 550, Action::cancel},
      {stateReady, 710, 526, Action::passOn},
      // Primary button.
      {stateReady, 726, 526, Action::start},
      {stateFailed, 919, 577, Action::start},
      {stateWorking, 800, 550, Action::cancel},
      {stateDone, 800, 550, Action::launch},
      {stateReady, 920, 577, Action::passOn},
      // Elsewhere.
      {stateReady, 100, 300, Action::passOn},
      {stateWorking, 979, 619, Action::passOn},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " at (" << c.x << ", " << c.y << ") expects "
                                    << name(c.expected));
    if (!IsWindow(window)) {
      window = createMainWindow(GetModuleHandleW(nullptr));
      ASSERT_NE(window, nullptr);
    }
    settle();
    enter(c.state);
    auto install = withCancel(rootContext());
    cancelInstall = install.cancel;

    captionPresses = 0;
    // A caption press starts Windows' move loop, which runs until the
    // button is released; the release is queued first so the loop ends.
    PostMessageW(window, WM_LBUTTONUP, 0, at(c.x, c.y));
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, watchCaptionPresses, nullptr, GetCurrentThreadId());
    LRESULT result = SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(c.x, c.y));
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(captionPresses, c.expected == Action::drag ? 1 : 0);

    bool destroyed = !IsWindow(window);
    bool quit = quitPosted();
    bool cancelled = contextDone(install.context);
    EXPECT_EQ(destroyed, c.expected == Action::destroy);
    EXPECT_EQ(quit, c.expected == Action::destroy);
    EXPECT_EQ(cancelled, c.expected == Action::cancel);
    EXPECT_EQ(createDesktopShortcut, c.expected != Action::flip);
    switch (c.expected) {
      case Action::cancel:
        EXPECT_EQ(statusText, cancelText);
        EXPECT_EQ(installState, stateWorking);
        EXPECT_TRUE(needsRepaint(window));
        break;
      case Action::flip:
        EXPECT_EQ(installState, c.state);
        EXPECT_TRUE(needsRepaint(window));
        break;
      case Action::start:
        EXPECT_EQ(installState, stateWorking);
        EXPECT_EQ(statusText, "Подготовка установки…");
        EXPECT_EQ(installProgress, 5);
        break;
      case Action::launch:
        EXPECT_EQ(installState, stateWorking);
        EXPECT_EQ(statusText, "Запуск TREVALO…");
        break;
      case Action::passOn:
      case Action::destroy:
        if (!destroyed) {
          EXPECT_EQ(installState, c.state);
          EXPECT_EQ(statusText, "before");
          EXPECT_FALSE(needsRepaint(window));
        }
        break;
      case Action::drag: break;
    }
    install.cancel();
    // Only a started install or launch has a worker that leaves stateWorking.
    if (c.expected != Action::start && c.expected != Action::launch) installState = stateReady;
  }
}

TEST_F(WindowProcedure, ADoubleClickIsTwoPresses) {
  enter(stateReady);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(400, 490));
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(400, 490));
  EXPECT_TRUE(createDesktopShortcut);
  // The class has no double-click style, so Windows never sends this one on
  // its own; if it comes anyway it is not a press.
  SendMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at(400, 490));
  EXPECT_TRUE(createDesktopShortcut);
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"TrevaloModernInstallerV10", &info));
  EXPECT_EQ(info.style, 0x20003u);
}

TEST_F(WindowProcedure, FailedPageOptionFlipCarriesIntoTheRetry) {
  enter(stateFailed);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(500, 490));
  EXPECT_FALSE(createDesktopShortcut);
  EXPECT_TRUE(needsRepaint(window));
}

TEST_F(WindowProcedure, CloseRequestCancelsOnlyWhileWorking) {
  for (InstallState state : {stateReady, stateWorking, stateDone, stateFailed}) {
    SCOPED_TRACE(state);
    settle();
    enter(state);
    auto install = withCancel(rootContext());
    cancelInstall = install.cancel;
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(window)) << "WM_CLOSE never destroys the window";
    if (state == stateWorking) {
      EXPECT_FALSE(quitPosted());
      EXPECT_TRUE(contextDone(install.context));
      EXPECT_EQ(statusText, "Отмена установки…");
      EXPECT_TRUE(needsRepaint(window));
      installState = stateReady;
    } else {
      EXPECT_TRUE(quitPosted());
      EXPECT_FALSE(contextDone(install.context));
      EXPECT_EQ(statusText, "before");
    }
    install.cancel();
  }
}

TEST_F(WindowProcedure, CancelWithoutAnInstallChangesNothing) {
  enter(stateWorking);
  cancelInstall = CancelFunc{};
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(650, 550));
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(statusText, "before");
  EXPECT_FALSE(needsRepaint(window));
  EXPECT_TRUE(IsWindow(window));
  installState = stateReady;
}

TEST_F(WindowProcedure, EraseBackgroundDrawsNothing) {
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, 40, 40};
  HBRUSH sentinel = CreateSolidBrush(RGB(1, 2, 3));
  FillRect(memory, &all, sentinel);
  EXPECT_EQ(SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0), 1);
  for (int x = 0; x < 40; x += 7)
    for (int y = 0; y < 40; y += 7) EXPECT_EQ(GetPixel(memory, x, y), RGB(1, 2, 3));
  SelectObject(memory, old);
  DeleteObject(sentinel);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
}

TEST_F(WindowProcedure, AnyTimerAndTheWakeUpDrainTheQueue) {
  enter(stateWorking);
  HWND saved = mainWindow;
  for (UINT message : {static_cast<UINT>(WM_TIMER), msgInstallEvent}) {
    for (WPARAM id : {WPARAM(1), WPARAM(7)}) {
      mainWindow = nullptr;  // queue without a wake-up: only our message drains it
      postInstallEvent(eventProgress, 74, "Регистрация приложения…", "");
      mainWindow = saved;
      ValidateRect(window, nullptr);
      EXPECT_EQ(SendMessageW(window, message, id, 0), 0);
      EXPECT_EQ(installProgress, 74);
      EXPECT_EQ(statusText, "Регистрация приложения…");
      EXPECT_TRUE(needsRepaint(window));
      installProgress = 0;
      statusText = "before";
    }
  }
  installState = stateReady;
}

TEST_F(WindowProcedure, TimerDrainsAnEventThatCameWithoutAWakeUp) {
  // A lost wake-up: only the window's own timer can apply this event.
  enter(stateWorking);
  HWND saved = mainWindow;
  mainWindow = nullptr;
  postInstallEvent(eventProgress, 74, "Регистрация приложения…", "");
  mainWindow = saved;
  // The timer ticks every 250 ms; without it the event would wait for
  // ever, so ten seconds leave a busy machine room and still tell.
  EXPECT_TRUE(pumpUntil([] { return installProgress == 74; }, 10000ms)) << "not applied within ten seconds";
  EXPECT_EQ(statusText, "Регистрация приложения…");
  installState = stateReady;
}

TEST_F(WindowProcedure, RegionRoundsTheCorners) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetWindowRgn(window, region), COMPLEXREGION);
  // Outside the 12-pixel curve at each corner, inside just past it, and the
  // straight edges untouched.
  const POINT outside[] = {{0, 0}, {1, 1}, {979, 0}, {0, 619}, {979, 619}, {977, 617}};
  const POINT inside[] = {{10, 10}, {969, 10}, {10, 609}, {969, 609}, {490, 0}, {0, 310}, {979, 310}, {490, 619}};
  for (POINT p : outside) EXPECT_FALSE(PtInRegion(region, p.x, p.y)) << p.x << ", " << p.y;
  for (POINT p : inside) EXPECT_TRUE(PtInRegion(region, p.x, p.y)) << p.x << ", " << p.y;
  DeleteObject(region);
}

// A path of about 300 characters and the advice that follows it.
std::string longPathError() {
  std::string path = "C:\\Users";
  for (int i = 0; i < 7; ++i) path += "\\Очень_длинное_имя_папки_пользователя";
  path += "\\AppData\\Local\\TREVALO\\TREVALO.exe.tmp";
  return "копирование TREVALO.exe: запись " + path +
         ": путь длиннее, чем разрешает система; выберите папку с коротким путём и повторите установку.";
}

// Errors far longer than the failure page's error line holds, as the
// failures that write them do.
struct LongError {
  const char* what;
  std::string text;
};

const LongError longErrors[] = {
    {"600 characters of Russian",
     "копирование TREVALO.exe: запись C:\\Users\\Пользователь\\AppData\\Local\\TREVALO\\TREVALO.exe.tmp: "
     "на диске недостаточно места. Освободите место на диске, на котором находится папка пользователя, "
     "и повторите установку; файлы, скопированные до ошибки, останутся на месте и будут заменены при следующей "
     "попытке. Если места достаточно, проверьте, не занят ли файл другой программой, например антивирусом, "
     "который проверяет новые исполняемые файлы, и не запрещена ли запись в папку локальных данных приложений "
     "политикой безопасности вашей организации. Подробности записаны в журнал setup.log в папке приложения."},
    {"six lines of PowerShell",
     "создание ярлыков: powershell.exe завершился с кодом 1: New-Object : Не удалось получить фабрику класса COM.\n"
     "строка:1 знак:8\n"
     "+ $s = New-Object -ComObject WScript.Shell\n"
     "+      ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
     "    + CategoryInfo          : ResourceUnavailable: (:) [New-Object], COMException\n"
     "    + FullyQualifiedErrorId : NoCOMClassIdentified,Microsoft.PowerShell.Commands.NewObjectCommand"},
    {"a 300-character path", longPathError()},
};

TEST_F(WindowProcedure, LongErrorShowsWholeLinesAndNothingOfTheNext) {
  constexpr RECT line{360, 472, 920, 520};
  constexpr std::uint32_t background = 0x070D22;  // the window's background, all there is behind the line
  constexpr std::uint32_t ink = 0xFF8796;
  Canvas shown(980, 620), straight(980, 620);
  ASSERT_TRUE(shown.ok());
  ASSERT_TRUE(straight.ok());
  int height = lineHeight(straight.dc(), fontSmall);
  ASSERT_GT(height, 0);
  ASSERT_EQ((line.bottom - line.top) / height, 3) << "line height " << height;
  const RECT wholeLines{line.left, line.top, line.right, line.top + 3 * height};
  const RECT below{line.left, wholeLines.bottom, line.right, line.bottom};
  const int belowPixels = (below.right - below.left) * (below.bottom - below.top);
  if (belowPixels == 0) GTEST_SKIP() << "three lines of " << height << " pixels fill the line: none can show in part";

  for (const LongError& error : longErrors) {
    SCOPED_TRACE(error.what);
    enter(stateFailed);
    errorText = error.text;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    HDC dc = GetDC(window);
    shown.clear(0);
    BitBlt(shown.dc(), 0, 0, 980, 620, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);

    // The same line drawn straight by DrawText at the whole rectangle: its
    // first three lines are what the line must show, and it has more than
    // three, so below them it shows part of a fourth.
    straight.clear(background);
    drawTextStraight(straight.dc(), "Ошибка: " + error.text, line, fontSmall, ink, DT_WORDBREAK);
    ASSERT_LT(straight.count(below, background), belowPixels) << "no fourth line to leave out";

    EXPECT_EQ(shown.firstDifference(straight, wholeLines), "");
    EXPECT_EQ(shown.count(below, background), belowPixels) << "a part of the fourth line shows";
  }
}

TEST_F(WindowProcedure, PaintValidatesTheWindow) {
  InvalidateRect(window, nullptr, FALSE);
  ASSERT_TRUE(needsRepaint(window));
  EXPECT_EQ(SendMessageW(window, WM_PAINT, 0, 0), 0);
  EXPECT_FALSE(needsRepaint(window));
}

}  // namespace
