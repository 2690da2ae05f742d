/*
 * Walks a snapshot of all processes, using the file name as a cheap filter before opening a
 * process and comparing its image path with sameFile. Processes that cannot be opened or queried
 * are skipped, and a failed snapshot gives false, so false means that no match was found.
 */
#include "demo/running_app.h"

#include <windows.h>

#include <tlhelp32.h>

#include "core/path.h"
#include "core/text.h"
#include "demo/file_identity.h"
#include "platform/handle.h"

namespace trevalo {

bool programRunning(const std::string& exePath) {
  auto name = ptr(lastElement(exePath));
  if (!name) return false;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return false;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (CompareStringOrdinal(entry.szExeFile, -1, name.get(), -1, TRUE) != CSTR_EQUAL) continue;
    // Limited query rights are granted for every process of the same user,
    // elevated ones included.
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process.valid()) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD size = sizeof image / sizeof image[0];
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
    if (sameFile(fromUtf16(image, size), exePath)) return true;
  }
  return false;
}

}  // namespace trevalo
