// paint through a real window's WM_PAINT: what reaches the window, on the
// normal path and on each fallback, and that no GDI object stays behind.
#include <gtest/gtest.h>

#include "tests/support/canvas.h"
#include "tests/support/frame_scenes.h"
#include "ui/frame.h"
#include "ui/install_state.h"
#include "ui/paint_fault.h"

using namespace trevalo;

namespace {

const Scene ready{stateReady, 0, true, "Готово к установке", ""};
const Scene working{stateWorking, 48, true, "Создание ярлыков…", ""};
const Scene done{stateDone, 100, false, "Готово", ""};
const Scene failed{stateFailed, 0, true, "Создание ярлыков…", "создание ярлыков: код завершения 1"};

int paintMessages = 0;

LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      ++paintMessages;
      paint(window);
      return 0;
    case WM_ERASEBKGND: return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Sets a fault for one test and always clears it again.
struct FaultScope {
  explicit FaultScope(PaintFault fault) { setPaintFaultForTesting(fault); }
  ~FaultScope() { setPaintFaultForTesting(PaintFault::none); }
};

class PaintTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureFonts();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = testWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TrevaloPaintTest";
    RegisterClassExW(&wc);
  }

  void SetUp() override {
    ASSERT_TRUE(screen.ok());
    ASSERT_TRUE(expected.ok());
    window = CreateWindowExW(0, L"TrevaloPaintTest", L"paint test", WS_POPUP, 40, 40, frameWidth, frameHeight, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    RECT client{};
    GetClientRect(window, &client);
    ASSERT_EQ(client.right, frameWidth);
    ASSERT_EQ(client.bottom, frameHeight);
    pump();
  }

  void TearDown() override {
    if (window != nullptr) DestroyWindow(window);
    pump();
  }

  static void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  // Covers the window's content with one colour, outside any paint.
  void scribble(std::uint32_t rrggbb) {
    HDC dc = GetDC(window);
    RECT all{0, 0, frameWidth, frameHeight};
    HBRUSH brush = CreateSolidBrush(RGB(rrggbb >> 16, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
  }

  // Marks the whole window as invalid without erasing and lets it paint now.
  void repaint() {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
  }

  // What the window shows now.
  void capture() {
    screen.clear(0);
    HDC dc = GetDC(window);
    BitBlt(screen.dc(), 0, 0, frameWidth, frameHeight, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
  }

  // Paints the scene through WM_PAINT and checks the window shows its frame.
  void expectFrameShown(const Scene& scene, const char* how) {
    render(scene, expected);  // also puts the scene into the install state
    scribble(0xFF00FF);
    capture();
    ASSERT_EQ(screen.pixel(500, 300), 0xFF00FFu) << "the window cannot be read back";
    int before = paintMessages;
    repaint();
    EXPECT_EQ(paintMessages, before + 1) << how;
    capture();
    EXPECT_EQ(screen.firstDifference(expected, {0, 0, frameWidth, frameHeight}), "") << how;
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE)) << how << ": the paint left the window invalid";
  }

  HWND window = nullptr;
  Canvas screen{frameWidth, frameHeight};
  Canvas expected{frameWidth, frameHeight};
};

TEST_F(PaintTest, WindowShowsTheFrameOfEveryState) {
  for (const Scene* s : {&ready, &working, &done, &failed}) expectFrameShown(*s, "off-screen bitmap");
}

struct FaultCase {
  PaintFault fault;
  const char* how;
  PaintPath path;  // the branch that must have drawn
};

const FaultCase faults[] = {
    {PaintFault::none, "off-screen bitmap", PaintPath::offScreen},
    {PaintFault::memoryContext, "no memory context", PaintPath::noMemoryContext},
    {PaintFault::bitmap, "no bitmap", PaintPath::noBitmap},
    {PaintFault::selectionNull, "selection gave 0", PaintPath::noSelection},
    {PaintFault::selectionError, "selection gave HGDI_ERROR", PaintPath::noSelection},
};

TEST_F(PaintTest, FallbacksDrawTheSameFrameStraightOntoTheWindow) {
  for (const FaultCase& c : faults) {
    FaultScope scope(c.fault);
    expectFrameShown(working, c.how);
    EXPECT_EQ(takeLastPaintPathForTesting(), c.path) << c.how;
    expectFrameShown(done, c.how);
    EXPECT_EQ(takeLastPaintPathForTesting(), c.path) << c.how;
  }
}

TEST_F(PaintTest, EveryWayOutLeavesNoGdiObjectBehind) {
  apply(ready);
  repaint();  // whatever Windows creates once for a window exists now
  for (const FaultCase& c : faults) {
    FaultScope scope(c.fault);
    int before = gdiObjectCount();
    repaint();
    EXPECT_EQ(takeLastPaintPathForTesting(), c.path) << c.how;
    EXPECT_EQ(gdiObjectCount(), before) << c.how;
  }
}

TEST_F(PaintTest, ManyPaintsLeaveNoGdiObjectBehind) {
  apply(ready);
  repaint();
  int before = gdiObjectCount();
  for (int i = 0; i < 40; ++i) {
    for (const Scene* s : {&ready, &working, &done, &failed}) {
      apply(*s);
      repaint();
    }
  }
  EXPECT_EQ(gdiObjectCount(), before);
}

TEST_F(PaintTest, NoDeviceContextDrawsNothingAndLeavesNothing) {
  // BeginPaint gives 0 for a window that does not exist; paint still ends
  // the paint and creates nothing.
  HWND gone = CreateWindowExW(0, L"TrevaloPaintTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  apply(ready);
  int before = gdiObjectCount();
  paint(gone);
  paint(nullptr);
  EXPECT_EQ(gdiObjectCount(), before);
}

}  // namespace
