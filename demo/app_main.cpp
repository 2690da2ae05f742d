// Stand-in for the TREVALO application: one window with the product's name,
// icon and a Russian welcome, closed by its button, Escape or the caption's
// close box. It exists so that a build without the vendor's files installs
// and starts a real program.
#include <windows.h>

#include "platform/gdi.h"

namespace trevalo {

namespace {

constexpr wchar_t className[] = L"TrevaloDemoApp";
constexpr int clientWidth = 640;
constexpr int clientHeight = 400;
// The value equals IDOK, so an Enter that the dialog handling reports as plain IDOK closes the
// window just as a click does.
constexpr int closeButtonId = 1;

constexpr COLORREF panelColour = RGB(0x08, 0x18, 0x44);
constexpr COLORREF bandColour = RGB(0x08, 0x1D, 0x4E);
constexpr COLORREF accentColour = RGB(0x30, 0x82, 0xFF);
constexpr COLORREF textColour = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF mutedColour = RGB(0xB8, 0xC8, 0xE8);

// The height is passed negated, which makes Windows match it against the character height without
// internal leading; a positive value would mean the whole cell height and give smaller letters.
HFONT makeFont(int height, int weight) {
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
}

struct Fonts {
  GdiObject<HFONT> title{makeFont(40, FW_BOLD)};
  GdiObject<HFONT> welcome{makeFont(22, FW_SEMIBOLD)};
  GdiObject<HFONT> body{makeFont(16, FW_NORMAL)};
};

// Points at the Fonts object local to WinMain. It must be set before the window is created,
// because WM_CREATE and draw use it without a null check.
Fonts* fonts = nullptr;
HICON largeIcon = nullptr;

void fill(HDC dc, RECT r, COLORREF colour) {
  GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
  FillRect(dc, &r, brush.get());
}

// The string must be NUL-terminated, since the length is passed as -1. DT_NOPREFIX makes an
// ampersand print as itself instead of underlining the next letter.
void text(HDC dc, const wchar_t* s, RECT r, HGDIOBJ font, COLORREF colour, UINT format) {
  Selected selection(dc, SelectObject(dc, font));
  SetTextColor(dc, colour);
  DrawTextW(dc, s, -1, &r, format | DT_NOPREFIX);
}

// Serves both WM_PAINT and WM_PRINTCLIENT, so it takes the DC from the caller. The full panel is
// filled first and the bands and text go over it. With a client height of 400 the lower band
// covers 328 to 400 and the body text ends at 312, which leaves 16 pixels between them.
void draw(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  fill(dc, client, panelColour);
  fill(dc, RECT{0, 0, client.right, 6}, accentColour);
  fill(dc, RECT{0, client.bottom - 72, client.right, client.bottom}, bandColour);
  if (largeIcon) DrawIconEx(dc, 40, 56, largeIcon, 128, 128, 0, nullptr, DI_NORMAL);
  SetBkMode(dc, TRANSPARENT);
  text(dc, L"TREVALO", RECT{200, 52, client.right - 32, 104}, fonts->title.get(), textColour, DT_SINGLELINE);
  text(dc, L"Добро пожаловать!", RECT{200, 110, client.right - 32, 142}, fonts->welcome.get(), accentColour,
       DT_SINGLELINE);
  text(dc,
       L"TREVALO — стратегия и расчёт ставок для европейской рулетки.\n\n"
       L"Это демонстрационная сборка: установка прошла успешно, и приложение запущено. "
       L"Полная версия приходит вместе с установщиком от поставщика.",
       RECT{200, 154, client.right - 32, client.bottom - 88}, fonts->body.get(), mutedColour, DT_WORDBREAK);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // The position ties in with draw: x runs from 488 to 608, leaving the same 32-pixel right
      // margin as the text, and y runs from 346 to 382, centred in the band from 328 to 400.
      HWND button = CreateWindowExW(0, L"BUTTON", L"Закрыть", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                    clientWidth - 152, clientHeight - 54, 120, 36, window,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(closeButtonId)),
                                    reinterpret_cast<CREATESTRUCTW*>(lParam)->hInstance, nullptr);
      SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->body.get()), TRUE);
      SetFocus(button);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == closeButtonId || LOWORD(wParam) == IDCANCEL) DestroyWindow(window);
      return 0;
    case WM_ERASEBKGND: return 1;  // the paint fills everything
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also validates the update region; without it Windows would keep sending
      // WM_PAINT.
      HDC dc = BeginPaint(window, &ps);
      draw(window, dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:  // PrintWindow and other captures of the content
      // Here the caller supplies the DC in wParam, so there is no BeginPaint and nothing to
      // release.
      draw(window, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

}  // namespace trevalo

using namespace trevalo;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  Fonts owned;
  fonts = &owned;
  // Loaded without LR_SHARED, so the program owns this icon and destroys it after the message
  // loop. If loading fails the handle is null and draw leaves the icon out.
  largeIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 128, 128, 0));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), 0));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.lpszClassName = className;
  if (!RegisterClassExW(&wc)) return 1;

  // There is no sizing border or maximise box, so the client area keeps the size from which the
  // button's position is computed.
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, clientWidth, clientHeight};
  // Grows the client rectangle to the outer window size. Left and top become negative, which is
  // why the width and height below are differences.
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // On a screen smaller than the window the centred position is negative: a 600-pixel screen and a
  // 646-pixel frame give -23, which becomes 0 so that the caption's start stays visible.
  HWND window = CreateWindowExW(0, className, L"TREVALO", style, x < 0 ? 0 : x, y < 0 ? 0 : y, width, height, nullptr,
                                nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG msg;
  BOOL got;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error, so the test has to be greater than zero;
  // a plain truth test would loop on the error. The last line turns the first case into the posted
  // code and the second into 1.
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    // IsDialogMessage gives the button Enter, Space and Escape (IDCANCEL).
    if (!IsDialogMessageW(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (largeIcon) DestroyIcon(largeIcon);
  return got == 0 ? static_cast<int>(msg.wParam) : 1;
}
