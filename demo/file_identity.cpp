/*
 * Decides whether two paths lead to the same file by opening both and comparing volume serial
 * number and file index. If either cannot be opened, for instance because it no longer exists, the
 * comparison falls back to the full path texts. The handles are closed again before any
 * comparison.
 */
#include "demo/file_identity.h"

#include <windows.h>

#include <vector>

#include "core/text.h"
#include "platform/handle.h"

namespace trevalo {

namespace {

bool fileId(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  auto wide = ptr(path);
  if (!wide) return false;
  // No access rights beyond attributes and every sharing mode: this must not
  // disturb whoever else has the file open. BACKUP_SEMANTICS opens folders.
  UniqueHandle file(CreateFileW(wide.get(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.valid() && GetFileInformationByHandle(file.get(), &info);
}

}  // namespace

std::string fullPath(const std::string& path) {
  auto wide = ptr(path);
  if (!wide) return path;
  // The first call returns the needed size including the NUL, the second the length without it. A
  // length not below size therefore means that the result did not fit.
  DWORD size = GetFullPathNameW(wide.get(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::vector<wchar_t> buffer(size);
  DWORD length = GetFullPathNameW(wide.get(), size, buffer.data(), nullptr);
  if (length == 0 || length >= size) return path;
  return fromUtf16(buffer.data(), length);
}

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION infoA, infoB;
  if (fileId(a, infoA) && fileId(b, infoB))
    return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber && infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
           infoA.nFileIndexLow == infoB.nFileIndexLow;
  auto fullA = ptr(fullPath(a));
  auto fullB = ptr(fullPath(b));
  return fullA && fullB && CompareStringOrdinal(fullA.get(), -1, fullB.get(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace trevalo
