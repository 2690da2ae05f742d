#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/text.h"
#include "platform/context_event.h"
#include "platform/handle.h"
#include "platform/system.h"
#include "tests/windows_support.h"

using namespace std::chrono_literals;

namespace {

TEST(SystemMessage, TextWithoutTrailingLineBreaks) {
  std::string text = systemMessage(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_NE(text.back(), ' ');
}

TEST(SystemMessage, UnknownCodeNamesTheCode) {
  EXPECT_EQ(systemMessage(0x2BADF00Du), "код ошибки Windows 732819469");
}

TEST(UniqueHandle, ClosingKeepsTheLastError) {
  {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.valid());
    SetLastError(ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(UniqueHandle, NullAndInvalidAreNotValid) {
  EXPECT_FALSE(UniqueHandle().valid());
  EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE).valid());
  UniqueHandle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle b(std::move(a));
  EXPECT_FALSE(a.valid());
  EXPECT_TRUE(b.valid());
}

TEST(ContextEvent, SignalledOnCancel) {
  auto ctx = withCancel(rootContext());
  ContextEvent event(ctx.context);
  EXPECT_EQ(WaitForSingleObject(event.handle(), 30), static_cast<DWORD>(WAIT_TIMEOUT));
  ctx.cancel();
  EXPECT_EQ(WaitForSingleObject(event.handle(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(ContextEvent, SignalledAtTheDeadline) {
  auto ctx = withTimeout(rootContext(), 80ms);
  ContextEvent event(ctx.context);
  DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(event.handle(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_GE(GetTickCount() - start, 60u);
  ctx.cancel();
}

TEST(ContextEvent, WaitsTogetherWithAProcessHandle) {
  // A child that exits at once wins over a context that stays running.
  wchar_t command[] = L"cmd.exe /c exit 7";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &si, &pi));
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  auto ctx = withTimeout(rootContext(), 30s);
  ContextEvent event(ctx.context);
  HANDLE both[] = {process.get(), event.handle()};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  ctx.cancel();
}

TEST(ContextEvent, StoppingUnendedWatchDoesNotSignalOrHang) {
  auto ctx = withCancel(rootContext());
  for (int i = 0; i < 20; ++i) {
    HANDLE kept = nullptr;
    {
      ContextEvent event(ctx.context);
      ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event.handle(), GetCurrentProcess(), &kept, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    }  // the watch stops here, with the context still running
    UniqueHandle owned(kept);
    EXPECT_EQ(WaitForSingleObject(owned.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "round " << i;
  }
  EXPECT_FALSE(contextDone(ctx.context));
  ctx.cancel();
}

TEST(LoadSystemLibrary, NeverLoadsACopyBesideTheProgram) {
  // Plant a real DLL under a name the system directory does not have, next
  // to the test program and in the current directory.
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  std::wstring source = std::wstring(system) + L"\\version.dll";
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring dir(self);
  dir.resize(dir.find_last_of(L'\\') + 1);
  std::wstring planted = dir + L"trevalo-planted.dll";
  ASSERT_TRUE(CopyFileW(source.c_str(), planted.c_str(), FALSE));
  CurrentDirectoryScope besideTheProgram(fromUtf16(dir.c_str()));
  ASSERT_TRUE(besideTheProgram.ok());

  EXPECT_EQ(loadSystemLibrary(L"trevalo-planted.dll"), nullptr);
  HMODULE bare = LoadLibraryW(L"trevalo-planted.dll");
  EXPECT_NE(bare, nullptr) << "the planted copy is loadable by a bare name, so the test is real";
  if (bare) FreeLibrary(bare);
  HMODULE real = loadSystemLibrary(L"version.dll");
  EXPECT_NE(real, nullptr);
  if (real) FreeLibrary(real);
  DeleteFileW(planted.c_str());
}

TEST(EnvironmentVariable, ReadsUnicodeAndUnset) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"TREVALO_TEST_VAR", ptr("C:\\Users\\Пользователь ").get()));
  EXPECT_EQ(environmentVariable("TREVALO_TEST_VAR"), "C:\\Users\\Пользователь ");
  SetEnvironmentVariableW(L"TREVALO_TEST_VAR", nullptr);
  EXPECT_EQ(environmentVariable("TREVALO_TEST_VAR"), "");
}

}  // namespace
