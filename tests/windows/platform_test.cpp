/*
 * Checks the thin layer over Windows calls: message texts, owned handles, context cancel events,
 * child start and environment variables. Most tests make a real system object, act on it, then ask
 * Windows itself for the outcome through a wait, the last error or a handle query. The cancel
 * event tests follow one event from its first request, through a cancel or a deadline, to its
 * closing with the context. Expected error texts are built with systemMessage, so they hold in
 * whatever language Windows answers.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/context.h"
#include "core/text.h"
#include "platform/child_process.h"
#include "platform/handle.h"
#include "platform/system.h"
#include "tests/programs/program_support.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

TEST(SystemMessage, TextWithoutTrailingLineBreaks) {
  std::string text = systemMessage(ERROR_FILE_NOT_FOUND);
  // Stops the test on an empty text, since back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_NE(text.back(), ' ');
}

// The code is shown in unsigned decimal: 0x2BADF00D is 732819469.
TEST(SystemMessage, UnknownCodeNamesTheCode) { EXPECT_EQ(systemMessage(0x2BADF00Du), "код ошибки Windows 732819469"); }

TEST(UniqueHandle, ClosingKeepsTheLastError) {
  {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.valid());
    // Set after the event exists, so only the handle's destructor at the closing brace runs
    // between this and the check.
    SetLastError(ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(UniqueHandle, NullAndInvalidAreNotValid) {
  EXPECT_FALSE(UniqueHandle().valid());
  EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE).valid());
  UniqueHandle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle b(std::move(a));
  // The source of a move must give up its handle, or both destructors would close the same one.
  EXPECT_FALSE(a.valid());
  EXPECT_TRUE(b.valid());
}

TEST(ContextCancelEvent, SignalledOnItsOwnCancelAndAnAncestors) {
  auto own = withCancel(rootContext());
  HANDLE event = contextCancelEvent(own.context);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(contextCancelEvent(own.context), event) << "one event per context";
  EXPECT_EQ(WaitForSingleObject(event, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  own.cancel();
  // A zero wait only samples the state, so the event must already be set when cancel() returns.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "set inside the cancel, no thread";

  auto parent = withCancel(rootContext());
  auto middle = withCancel(parent.context);
  auto child = withTimeout(middle.context, 30s);
  HANDLE childEvent = contextCancelEvent(child.context);
  ASSERT_NE(childEvent, nullptr);
  // Two levels above the child: the cancel has to pass through the middle context, and the child's
  // own 30 s limit is too far off to be what sets the event.
  parent.cancel();
  EXPECT_EQ(WaitForSingleObject(childEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  child.cancel();
  middle.cancel();
}

TEST(ContextCancelEvent, MadeSignalledForAContextAlreadyEnded) {
  auto cancelled = withCancel(rootContext());
  cancelled.cancel();
  EXPECT_EQ(WaitForSingleObject(contextCancelEvent(cancelled.context), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  auto expired = withTimeout(rootContext(), 1ms);
  // Lets the 1 ms deadline pass before the event is first asked for.
  Sleep(20);
  EXPECT_EQ(WaitForSingleObject(contextCancelEvent(expired.context), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  expired.cancel();
}

TEST(ContextCancelEvent, ClosedWithTheContext) {
  HANDLE event = nullptr;
  {
    auto ctx = withCancel(rootContext());
    event = contextCancelEvent(ctx.context);
    ASSERT_NE(event, nullptr);
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(event, &flags));
    ctx.cancel();
  }
  DWORD flags = 0;
  // Queried straight after the scope ends, because Windows may give a closed handle's value to a
  // new object.
  EXPECT_FALSE(GetHandleInformation(event, &flags)) << "the event outlived its context";
}

TEST(ContextCancelEvent, WaitsTogetherWithAProcessHandle) {
  // A child that exits at once wins over a context that stays running.
  wchar_t command[] = L"cmd.exe /c exit 7";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(
      createProcessPastWineRefusals(nullptr, command, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi, "cmd.exe"));
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  auto ctx = withTimeout(rootContext(), 30s);
  HANDLE both[] = {process.get(), contextCancelEvent(ctx.context)};
  // WAIT_OBJECT_0 means index 0, the process; the context's event would give WAIT_OBJECT_0 + 1.
  // The 10 s wait ends well before the context's 30 s limit.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  ctx.cancel();
}

TEST(SystemError, TextThenTheSystemsMessageAndTheCodeKept) {
  Error e = systemError(ERROR_FILE_NOT_FOUND, "в установщике нет файла %s", {"TREVALO.exe"});
  EXPECT_EQ(e.text, "в установщике нет файла TREVALO.exe: " + systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(e.code, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  // "%" in a path given as an argument stays a character.
  EXPECT_EQ(systemError(ERROR_ACCESS_DENIED, "%s", {"C:\\100%d"}).text,
            "C:\\100%d: " + systemMessage(ERROR_ACCESS_DENIED));
}

TEST(StartChildProcess, AFailedStartKeepsWindowsCode) {
  std::string missing = systemDirectory() + "\\trevalo-no-such-program.exe";
  UniqueHandle input = openNullDevice(GENERIC_READ), output = openNullDevice(GENERIC_WRITE);
  ASSERT_TRUE(input.valid() && output.valid());
  LaunchOptions options;
  options.input = input.get();
  options.output = output.get();
  options.error = output.get();
  ChildProcess child;
  // The path is quoted in the command line so that a space in it would not split the program name.
  MaybeError failed = startChildProcess(missing, "\"" + missing + "\"", options, child);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(failed->text, missing + ": " + systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(child.process.valid());
}

TEST(EnvironmentVariable, ReadsUnicodeAndUnset) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"TREVALO_TEST_VAR", ptr("C:\\Users\\Пользователь ").get()));
  EXPECT_EQ(environmentVariable("TREVALO_TEST_VAR"), "C:\\Users\\Пользователь ");
  SetEnvironmentVariableW(L"TREVALO_TEST_VAR", nullptr);
  // An unset variable reads as an empty string, not as an error.
  EXPECT_EQ(environmentVariable("TREVALO_TEST_VAR"), "");
}

}  // namespace
