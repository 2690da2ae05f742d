// The single-instance claim and the refusal box, without the installer's
// window: claims made on the real named mutex, the box read off the real
// dialog Windows shows and dismissed by the test.
#include "app/single_instance.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "platform/system.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

namespace {

TEST(SingleInstance, SecondClaimIsRefusedAndARefusalKeepsTheNameTaken) {
  SingleInstance first = claimSingleInstance();
  ASSERT_EQ(first.claim, InstanceClaim::first) << "another installer holds the name";
  EXPECT_TRUE(first.mutex.valid());

  SingleInstance second = claimSingleInstance();
  EXPECT_EQ(second.claim, InstanceClaim::alreadyRunning);
  EXPECT_TRUE(second.mutex.valid()) << "the refused start keeps its handle while its box shows";

  // The first installer ends while the second's refusal box still shows.
  first.mutex.reset();
  SingleInstance third = claimSingleInstance();
  EXPECT_EQ(third.claim, InstanceClaim::alreadyRunning);

  second.mutex.reset();
  third.mutex.reset();
  SingleInstance later = claimSingleInstance();
  EXPECT_EQ(later.claim, InstanceClaim::first) << "once every handle is closed the name is free";
}

// A name held by another kind of object cannot be claimed: the installer
// ends without a window. setup.log is the user's record and gets nothing;
// the reason goes to the standard error stream with its code.
TEST(SingleInstance, NameHeldByAnotherKindOfObjectFailsTheClaimAndSaysWhyOutsideTheLog) {
  HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, L"Local\\TREVALO-Setup");
  ASSERT_NE(squatter, nullptr) << GetLastError();
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  logToFile(log);
  SingleInstance instance;
  std::string said = standardErrorOf([&] { instance = claimSingleInstance(); });
  logToFile(nullptr);
  CloseHandle(squatter);

  EXPECT_EQ(instance.claim, InstanceClaim::failed);
  EXPECT_FALSE(instance.mutex.valid());
  std::rewind(log);
  std::string text;
  for (int c; (c = std::fgetc(log)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(log);
  EXPECT_EQ(text, "") << "the log got a line";
  EXPECT_EQ(said, "CreateMutex (code 6): " + systemMessage(ERROR_INVALID_HANDLE) + "\n");

  EXPECT_EQ(claimSingleInstance().claim, InstanceClaim::first) << "the name is free again";
}

// What the hook saw of the box before it closed it.
struct SeenBox {
  bool seen = false;
  std::string caption;
  std::string text;
  std::vector<int> buttons;  // the ids of the buttons it shows
  HICON icon = nullptr;
};
SeenBox seenBox;

std::string windowText(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return fromUtf16(buffer);
}

BOOL CALLBACK readControl(HWND child, LPARAM) {
  wchar_t kind[32] = {};
  GetClassNameW(child, kind, 32);
  LONG style = GetWindowLongW(child, GWL_STYLE);
  if (!(style & WS_VISIBLE)) return TRUE;
  if (lstrcmpiW(kind, L"Button") == 0) seenBox.buttons.push_back(GetDlgCtrlID(child));
  if (lstrcmpiW(kind, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
    seenBox.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  return TRUE;
}

LRESULT CALLBACK readAndCloseBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && !seenBox.seen) {
    HWND box = reinterpret_cast<HWND>(wParam);
    seenBox.seen = true;
    seenBox.caption = windowText(box);
    seenBox.text = windowText(GetDlgItem(box, 0xFFFF));  // the message's static control
    EnumChildWindows(box, readControl, 0);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(SingleInstance, RefusalBoxSaysTheInstallerIsOpen) {
  EXPECT_STREQ(alreadyRunningBox.text, "Установщик уже открыт. Переключитесь в его окно.");
  EXPECT_STREQ(alreadyRunningBox.caption, "TREVALO");
  EXPECT_EQ(alreadyRunningBox.flags, static_cast<UINT>(MB_ICONINFORMATION | MB_OK));

  seenBox = SeenBox{};
  HHOOK hook = SetWindowsHookExW(WH_CBT, readAndCloseBox, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  showAlreadyRunning();
  UnhookWindowsHookEx(hook);
  ASSERT_TRUE(seenBox.seen) << "no box appeared";
  EXPECT_EQ(seenBox.caption, "TREVALO");
  EXPECT_EQ(seenBox.text, "Установщик уже открыт. Переключитесь в его окно.");
  EXPECT_EQ(seenBox.buttons, std::vector<int>{IDOK}) << "one button, OK";
  EXPECT_EQ(seenBox.icon, LoadIconW(nullptr, IDI_INFORMATION)) << "the information icon";
}

}  // namespace
