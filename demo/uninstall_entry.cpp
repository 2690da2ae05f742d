/*
 * Reads and deletes the current user's uninstall entry. uninstallEntryState tells whether the
 * entry belongs to a given folder, and removeUninstallEntry deletes it without checking that, so
 * the state has to be asked first.
 */
#include "demo/uninstall_entry.h"

#include <windows.h>

#include <vector>

#include "core/install_layout.h"
#include "core/path.h"
#include "core/text.h"
#include "demo/file_identity.h"
#include "platform/handle.h"
#include "platform/system.h"

namespace trevalo {

namespace {

// A string value, or empty when missing or of another type.
std::string stringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return "";
  // One spare element leaves room beyond the stored data, which may or may not end in a NUL. A
  // four-character text stored with its NUL takes 10 bytes: the buffer gets 6 units, the length
  // read is 5, and trimming makes it 4.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
  bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
    return "";
  std::size_t length = bytes / sizeof(wchar_t);
  while (length > 0 && buffer[length - 1] == 0) --length;
  return fromUtf16(buffer.data(), length);
}

std::string withoutQuotes(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

EntryState uninstallEntryState(const std::string& installDir) {
  auto path = ptr(uninstallSubkey);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.get(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return EntryState::absent;
  UniqueKey owner(key);
  std::string location = stringValue(owner.get(), L"InstallLocation");
  if (!location.empty() && sameFile(location, installDir)) return EntryState::ours;
  // Second chance when InstallLocation is missing or names another folder: the entry still counts
  // as ours if its command is this folder's uninstaller.
  std::string uninstaller = withoutQuotes(stringValue(owner.get(), L"UninstallString"));
  if (!uninstaller.empty() && sameFile(uninstaller, joinPath({installDir, uninstallerFileName})))
    return EntryState::ours;
  return EntryState::foreign;
}

[[nodiscard]] MaybeError removeUninstallEntry() {
  auto path = ptr(uninstallSubkey);
  LSTATUS status = RegDeleteKeyW(HKEY_CURRENT_USER, path.get());
  // An entry that is already gone counts as removed.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    return errorf("удаление записи HKCU\\%s: %v", {uninstallSubkey, systemMessage(static_cast<DWORD>(status))});
  return std::nullopt;
}

}  // namespace trevalo
