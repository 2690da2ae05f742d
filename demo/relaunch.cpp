#include "demo/relaunch.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/path.h"
#include "core/text.h"
#include "platform/child_process.h"
#include "platform/handle.h"
#include "platform/system.h"

namespace trevalo {

namespace {

HANDLE inherited(unsigned long long value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

// Keeps the code, so whoever started the uninstaller can tell one failure
// from another without reading the text.
[[nodiscard]] Error lastError(std::string_view what, const std::string& path = "") {
  DWORD code = GetLastError();
  std::string message = systemMessage(code);
  if (path.empty()) return withCode(errorf("%s: %v", {what, message}), code);
  return withCode(errorf("%s %s: %v", {what, path, message}), code);
}

std::string temporaryFolder() {
  wchar_t buffer[MAX_PATH + 2];
  DWORD length = GetTempPathW(sizeof buffer / sizeof buffer[0], buffer);
  if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) return "";
  return fromUtf16(buffer, length);
}

// Copies the program to a fresh name in the temporary folder.
[[nodiscard]] MaybeError copyToTemporary(const std::string& program, std::string& copy) {
  std::string folder = temporaryFolder();
  if (folder.empty()) return lastError("временная папка");
  auto source = ptr(program);
  for (int n = 0; n < 100; ++n) {
    copy = joinPath({folder, formatText("TREVALO-Uninstall-%d-%d.exe", {GetCurrentProcessId(), n})});
    auto target = ptr(copy);
    if (!source || !target) return errorf("копирование %s: недопустимый путь", {program});
    if (CopyFileW(source.get(), target.get(), TRUE)) return std::nullopt;
    if (GetLastError() != ERROR_FILE_EXISTS) return lastError("копирование во временную папку", copy);
  }
  return errorf("копирование во временную папку %s: все имена заняты", {folder});
}

}  // namespace

std::string modulePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    if (length < buffer.size()) return fromUtf16(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

[[nodiscard]] MaybeError continueFromTemporaryCopy(const UninstallArgs& args, int& exitCode, CopyStage& stage) {
  stage = CopyStage::notMade;
  std::string copy;
  if (auto err = copyToTemporary(modulePath(), copy)) return err;
  auto copyWide = ptr(copy);
  // Delete-on-close before the copy starts: from here on, closing this handle
  // (or this process ending) is what removes the copy.
  UniqueHandle deleteOnClose(CreateFileW(copyWide.get(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!deleteOnClose.valid()) {
    Error err = lastError("открытие копии", copy);
    DeleteFileW(copyWide.get());
    return err;
  }
  stage = CopyStage::made;

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE rawRead = nullptr, rawWrite = nullptr;
  if (!CreatePipe(&rawRead, &rawWrite, &inherit, 0)) return lastError("канал результата");
  UniqueHandle resultRead(rawRead), resultWrite(rawWrite);
  SetHandleInformation(resultRead.get(), HANDLE_FLAG_INHERIT, 0);
  HANDLE rawSelf = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &rawSelf, SYNCHRONIZE, TRUE, 0))
    return lastError("дескриптор процесса");
  UniqueHandle self(rawSelf);

  UninstallArgs next = args;
  next.continuing = true;
  next.parentProcess = reinterpret_cast<std::uintptr_t>(self.get());
  next.resultPipe = reinterpret_cast<std::uintptr_t>(resultWrite.get());
  // The copy inherits exactly these two handles, and works in the temporary
  // folder, so the TREVALO folder is nobody's current directory when it is
  // removed.
  LaunchOptions options;
  options.inherit = {self.get(), resultWrite.get()};
  options.currentDirectory = temporaryFolder();
  ChildProcess child;
  if (auto failed = startChildProcess(copy, continueCommandLine(copy, next), options, child))
    return withCode(errorf("запуск копии %s: %v", {copy, systemMessage(failed->code)}), failed->code);
  stage = CopyStage::started;
  // Its message boxes may come to the front.
  AllowSetForegroundWindow(child.id);
  // Only the copy may hold the write end now, so the read below ends when the
  // copy reports or when it ends without reporting.
  resultWrite.reset();
  self.reset();
  deleteOnClose.reset();

  unsigned char result = 0;
  DWORD read = 0;
  if (!ReadFile(resultRead.get(), &result, 1, &read, nullptr) || read != 1)
    return errorf("копия программы удаления завершилась, не сообщив результат");
  exitCode = result;
  return std::nullopt;
}

void reportResult(unsigned long long pipe, int exitCode) {
  UniqueHandle write(inherited(pipe));
  unsigned char byte = static_cast<unsigned char>(exitCode);
  DWORD written = 0;
  WriteFile(write.get(), &byte, 1, &written, nullptr);
}

void waitForOriginal(unsigned long long process) {
  UniqueHandle original(inherited(process));
  if (original.valid()) WaitForSingleObject(original.get(), 30000);
}

}  // namespace trevalo
