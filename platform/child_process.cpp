#include "platform/child_process.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/text.h"
#include "platform/system.h"

namespace trevalo {

namespace {

// Owns an initialised attribute list and deletes it.
struct AttributeList {
  // Backs `list`, which points into this buffer, so it must not be resized once `list` is set.
  // Copying is disabled because two owners would delete the same list.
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
  return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE), nullptr,
                                   nullptr) != 0;
}

}  // namespace

UniqueHandle openNullDevice(DWORD access) {
  // TRUE makes the handle inheritable; a handle list accepts no other kind.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return UniqueHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

[[nodiscard]] MaybeError startChildProcess(const std::string& path, const std::string& commandLine,
                                           const LaunchOptions& options, ChildProcess& child) {
  // The list must not name a handle twice.
  std::vector<HANDLE> handles;
  // One set handle is enough to turn on STARTF_USESTDHANDLES; the ones left unset then reach the
  // child as null.
  bool standard = options.input || options.output || options.error;
  std::vector<HANDLE> named = {options.input, options.output, options.error};
  named.insert(named.end(), options.inherit.begin(), options.inherit.end());
  // When output and error are the same null device handle, for example, it is listed once but
  // still fills both standard slots.
  for (HANDLE h : named)
    if (h != nullptr && std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);
  AttributeList attributes;
  if (!handles.empty() && !makeHandleList(attributes, handles.data(), handles.size()))
    return systemError(GetLastError(), "не удалось подготовить запуск %s", {path});

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = (standard ? STARTF_USESTDHANDLES : 0) | (options.hidden ? STARTF_USESHOWWINDOW : 0);
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = options.input;
  startup.StartupInfo.hStdOutput = options.output;
  startup.StartupInfo.hStdError = options.error;
  startup.lpAttributeList = attributes.list;

  auto application = ptr(path);
  auto line = ptr(commandLine);
  auto directory = ptr(options.currentDirectory);
  if (!application || !line || !directory) return systemError(ERROR_INVALID_PARAMETER, "%s", {path});
  PROCESS_INFORMATION info{};
  // The handle list works only with inheritance switched on, hence TRUE whenever it is not empty.
  // The command line must be a writable buffer, as CreateProcessW may modify it.
  if (!CreateProcessW(application.get(), line.get(), nullptr, nullptr, handles.empty() ? FALSE : TRUE,
                      EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      options.currentDirectory.empty() ? nullptr : directory.get(), &startup.StartupInfo, &info))
    return systemError(GetLastError(), "%s", {path});
  child.process.reset(info.hProcess);
  child.thread.reset(info.hThread);
  child.id = info.dwProcessId;
  return {};
}

}  // namespace trevalo
