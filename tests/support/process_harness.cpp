#include "tests/support/process_harness.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <cstdio>

#include "core/text.h"
#include "tests/programs/program_support.h"
#include "ui/frame_layout.h"

using namespace trevalo;

namespace {

bool sameName(const std::wstring& entry, const std::string& name) {
  auto wide = ptr(name + "=");
  std::size_t length = wcslen(wide.get());
  return entry.size() >= length && CompareStringOrdinal(entry.c_str(), static_cast<int>(length), wide.get(),
                                                        static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

std::vector<wchar_t> environmentBlock(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* p = current; *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    bool replaced = false;
    for (const auto& change : changes) replaced = replaced || sameName(entry, change.first);
    if (!replaced) entries.push_back(entry);
  }
  FreeEnvironmentStringsW(current);
  for (const auto& change : changes) {
    auto wide = ptr(change.first + "=" + change.second);
    entries.push_back(wide.get());
  }
  std::vector<wchar_t> block;
  for (const std::wstring& entry : entries) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  block.push_back(0);
  return block;
}

struct FindData {
  DWORD pid;
  const wchar_t* className;
  std::wstring caption;
  HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM param) {
  auto* data = reinterpret_cast<FindData*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (wcscmp(name, data->className) != 0 || !IsWindowVisible(window)) return TRUE;
  if (data->pid != 0 && pid != data->pid) return TRUE;
  if (data->pid == 0) {
    if (pid == GetCurrentProcessId()) return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (data->caption != title) return TRUE;
  }
  data->found = window;
  return FALSE;
}

HWND waitForWindow(FindData data, DWORD ms) {
  ms *= waitScale();
  DWORD start = GetTickCount();
  for (;;) {
    data.found = nullptr;
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&data));
    if (data.found || GetTickCount() - start > ms) return data.found;
    Sleep(50);
  }
}

// The processes now running that belong to `job`. One that cannot be
// asked is counted as running, and so is an unknown one (id 0) when the
// list cannot be read: the answer must never hide a live process.
std::vector<DWORD> runningProcessesOfJob(HANDLE job) {
  std::vector<DWORD> found;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!snapshot.valid()) return {0};
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID));
    BOOL member = FALSE;
    if (!process.valid()) {
      if (GetLastError() != ERROR_INVALID_PARAMETER) found.push_back(entry.th32ProcessID);  // not gone: unknown
      continue;
    }
    if (!IsProcessInJob(process.get(), job, &member) || member) found.push_back(entry.th32ProcessID);
  }
  return found;
}

}  // namespace

Child startProgram(const std::string& commandLine, const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::string& directory, bool captureOutput) {
  Child child;
  child.job.reset(CreateJobObjectW(nullptr, nullptr));
  EXPECT_TRUE(child.job.valid()) << "CreateJobObjectW: " << GetLastError();
  std::vector<wchar_t> block = environmentBlock(environment);
  auto line = ptr(commandLine);
  auto folder = ptr(directory);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  UniqueHandle output;
  std::vector<char> attributes;
  if (captureOutput) {
    wchar_t folderName[MAX_PATH], fileName[MAX_PATH];
    GetTempPathW(MAX_PATH, folderName);
    GetTempFileNameW(folderName, L"out", 0, fileName);
    child.output.path = fromUtf16(fileName);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    output.reset(CreateFileW(fileName, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    EXPECT_TRUE(output.valid()) << "CreateFileW: " << GetLastError();
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    HANDLE inherited = output.get();
    if (!InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size) ||
        !UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                   sizeof inherited, nullptr, nullptr)) {
      ADD_FAILURE() << "the handle list cannot be made: " << GetLastError();
      return child;
    }
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdOutput = inherited;
    si.StartupInfo.hStdError = inherited;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION pi{};
  BOOL started = createProcessPastWineRefusals(nullptr, line.get(), captureOutput, flags, block.data(),
                                               directory.empty() ? nullptr : folder.get(), &si.StartupInfo, &pi,
                                               commandLine.c_str());
  DWORD failure = GetLastError();
  if (captureOutput) DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW failed (" << failure << "): " << commandLine;
    return child;
  }
  child.process.reset(pi.hProcess);
  UniqueHandle thread(pi.hThread);
  child.id = pi.dwProcessId;
  EXPECT_TRUE(AssignProcessToJobObject(child.job.get(), pi.hProcess)) << "AssignProcessToJobObject: " << GetLastError();
  ResumeThread(pi.hThread);
  return child;
}

void OwnedFile::remove() {
  if (!path.empty()) DeleteFileW(ptr(path).get());
  path.clear();
}

std::string childOutput(const Child& child) {
  if (child.output.path.empty()) return {};
  UniqueHandle file(CreateFileW(ptr(child.output.path).get(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (file.valid() && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  return bytes;
}

std::uint32_t reportedFailureCode(const std::string& output, const std::string& what) {
  const std::string head = what + " (code ";
  std::uint32_t code = 0;
  for (std::size_t at = output.find(head); at != std::string::npos; at = output.find(head, at + 1)) {
    if (at != 0 && output[at - 1] != '\n') continue;
    code = static_cast<std::uint32_t>(std::strtoul(output.c_str() + at + head.size(), nullptr, 10));
  }
  return code;
}

long waitExit(const Child& child, DWORD ms) {
  if (!child.process.valid() || WaitForSingleObject(child.process.get(), ms * waitScale()) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(child.process.get(), &code);
  return static_cast<long>(code);
}

namespace {

// Waits up to `ms` until no process of the child's job runs; with `end`,
// ends the job first and again every half second, so a process that began
// after an ending (its parent was starting it at that moment) is ended too.
bool waitJob(const Child& child, DWORD ms, bool end) {
  ms *= waitScale();
  DWORD start = GetTickCount(), ended = 0;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  for (bool first = true;; first = false) {
    if (end && (first || GetTickCount() - ended >= 500)) {
      TerminateJobObject(child.job.get(), 9);
      ended = GetTickCount();
    }
    if (!QueryInformationJobObject(child.job.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr))
      return false;
    if (info.ActiveProcesses == 0) return true;
    if (GetTickCount() - start > ms) break;
    Sleep(50);
  }
  // Wine counts a child in its parent's job from the moment the parent asks
  // for it. When the parent is killed before the child begins, the child
  // never runs, cannot be ended and stays counted for good, so the count
  // alone cannot tell such a job from one still running.
  std::vector<DWORD> running = runningProcessesOfJob(child.job.get());
  if (!running.empty()) {
    std::string ids;
    for (DWORD id : running) ids += ' ' + std::to_string(id);
    std::printf("the job still runs after %lu ms: process%s\n", ms, ids.c_str());
    return false;
  }
  std::printf(
      "the job counts %lu process(es) that never ran (Wine keeps a child whose parent was killed while "
      "starting it); none of its processes runs\n",
      info.ActiveProcesses);
  std::fflush(stdout);
  return true;
}

}  // namespace

bool waitJobEmpty(const Child& child, DWORD ms) { return waitJob(child, ms, false); }

bool endJob(const Child& child, DWORD ms) { return waitJob(child, ms, true); }

HWND findWindowOf(DWORD pid, const wchar_t* className, DWORD ms) {
  return waitForWindow(FindData{pid, className, L"", nullptr}, ms);
}

HWND findMessageBox(const std::string& caption, DWORD ms) {
  auto wide = ptr(caption);
  return waitForWindow(FindData{0, L"#32770", wide.get(), nullptr}, ms);
}

std::string messageBoxText(HWND box) {
  wchar_t text[2048] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 2048);  // the message box's static text control
  return fromUtf16(text);
}

std::string windowTitle(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return fromUtf16(text);
}

COLORREF screenPixel(HWND window, int x, int y) {
  POINT at{x, y};
  ClientToScreen(window, &at);
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, at.x, at.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

namespace {

COLORREF colourOf(std::uint32_t rrggbb) { return RGB(rrggbb >> 16 & 0xFF, rrggbb >> 8 & 0xFF, rrggbb & 0xFF); }

}  // namespace

bool waitForFinishedPage(HWND window, DWORD ms) {
  // The success card and the tick's box: two colours no other page shows
  // at these points. Each point lies left of the tick and clear of the
  // boxes' rounded corners.
  static_assert(finishedRows[2].draw == Draw::roundFill && finishedRows[3].draw == Draw::roundFill);
  const Row& card = finishedRows[2];
  const Row& tickBox = finishedRows[3];
  int y = (tickBox.box.top + tickBox.box.bottom) / 2;
  DWORD start = GetTickCount();
  for (;;) {
    if (!IsWindow(window)) return false;
    POINT inside{tickBox.box.left + 6, y};
    ClientToScreen(window, &inside);
    // Only while no other window covers the points is the screen this one's.
    if (WindowFromPoint(inside) == window && screenPixel(window, card.box.left + 10, y) == colourOf(card.colour) &&
        screenPixel(window, tickBox.box.left + 6, y) == colourOf(tickBox.colour))
      return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(50);
  }
}
