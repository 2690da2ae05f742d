#include "platform/child_process.h"

#include <memory>
#include <vector>

#include "engine/text.h"
#include "platform/system.h"

namespace {

// Owns an initialised attribute list and deletes it.
struct AttributeList {
  std::vector<unsigned char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

  AttributeList() = default;
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list) DeleteProcThreadAttributeList(list);
  }
};

// Builds a list holding one attribute: inherit only `handles`.
bool makeHandleList(AttributeList& attributes, HANDLE* handles, std::size_t count) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  if (size == 0) return false;
  attributes.storage.resize(size);
  auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
  attributes.list = list;
  return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                   nullptr, nullptr) != 0;
}

}  // namespace

UniqueHandle openNullDevice(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return UniqueHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

MaybeError startChildProcess(const std::string& path, const std::string& commandLine, bool hidden, HANDLE input,
                             HANDLE output, HANDLE error, ChildProcess& child) {
  // The list must not name a handle twice.
  HANDLE handles[3];
  std::size_t count = 0;
  for (HANDLE h : {input, output, error}) {
    bool seen = false;
    for (std::size_t i = 0; i < count; ++i) seen = seen || handles[i] == h;
    if (!seen) handles[count++] = h;
  }
  AttributeList attributes;
  if (!makeHandleList(attributes, handles, count)) {
    DWORD code = GetLastError();
    return errorf("не удалось подготовить запуск %s: %s", {path, systemMessage(code)});
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | (hidden ? STARTF_USESHOWWINDOW : 0);
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = attributes.list;

  auto application = ptr(path);
  auto line = ptr(commandLine);
  if (!application || !line)
    return errorf("%s: %s", {path, systemMessage(ERROR_INVALID_PARAMETER)});
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.get(), line.get(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &startup.StartupInfo, &info)) {
    DWORD code = GetLastError();
    return errorf("%s: %s", {path, systemMessage(code)});
  }
  child.process.reset(info.hProcess);
  child.thread.reset(info.hThread);
  child.id = info.dwProcessId;
  return {};
}
