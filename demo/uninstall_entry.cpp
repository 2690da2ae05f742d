#include "demo/uninstall_entry.h"

#include <windows.h>

#include <vector>

#include "demo/file_identity.h"
#include "engine/path.h"
#include "engine/text.h"
#include "platform/system.h"

namespace {

struct KeyOwner {
  HKEY key = nullptr;
  KeyOwner() = default;
  KeyOwner(const KeyOwner&) = delete;
  KeyOwner& operator=(const KeyOwner&) = delete;
  ~KeyOwner() {
    if (key) RegCloseKey(key);
  }
};

// A string value, or empty when missing or of another type.
std::string stringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return "";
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
  KeyOwner owner;
  auto path = ptr(uninstallKey);
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.get(), 0, KEY_QUERY_VALUE, &owner.key) != ERROR_SUCCESS)
    return EntryState::absent;
  std::string location = stringValue(owner.key, L"InstallLocation");
  if (!location.empty() && sameFile(location, installDir)) return EntryState::ours;
  std::string uninstaller = withoutQuotes(stringValue(owner.key, L"UninstallString"));
  if (!uninstaller.empty() && sameFile(uninstaller, joinPath({installDir, "Uninstall.exe"}))) return EntryState::ours;
  return EntryState::foreign;
}

MaybeError removeUninstallEntry() {
  auto path = ptr(uninstallKey);
  LSTATUS status = RegDeleteKeyW(HKEY_CURRENT_USER, path.get());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    return errorf("удаление записи HKCU\\%s: %v", {uninstallKey, systemMessage(static_cast<DWORD>(status))});
  return std::nullopt;
}
