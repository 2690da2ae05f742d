#include "tests/support/profile_snapshot.h"

#include <objbase.h>
#include <shobjidl.h>

#include <memory>
#include <vector>

#include "core/path.h"
#include "core/text.h"
#include "platform/com.h"

using namespace trevalo;

namespace {

void walk(const std::string& root, const std::string& relative, std::set<std::string>& out) {
  std::string folder = relative.empty() ? root : joinPath({root, relative});
  auto pattern = ptr(joinPath({folder, "*"}));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.get(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = fromUtf16(data.cFileName);
    if (name == "." || name == "..") continue;
    std::string path = relative.empty() ? name : relative + "\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.insert(path + "\\");
      walk(root, path, out);
    } else {
      unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      out.insert(path + "|" + std::to_string(size));
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

void walkKey(HKEY key, const std::string& relative, std::set<std::string>& out) {
  wchar_t name[512];
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 512;
    DWORD type = 0;
    BYTE data[4096];
    DWORD dataLength = sizeof data;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
    std::string text;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      std::size_t units = dataLength / sizeof(wchar_t);
      const auto* chars = reinterpret_cast<const wchar_t*>(data);
      while (units > 0 && chars[units - 1] == 0) --units;
      text = fromUtf16(chars, units);
    } else {
      static const char digits[] = "0123456789abcdef";
      for (DWORD b = 0; b < dataLength; ++b) {
        text += digits[data[b] >> 4];
        text += digits[data[b] & 15];
      }
    }
    out.insert(relative + fromUtf16(name, nameLength) + "=" + std::to_string(type) + ":" + text);
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 512;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::string sub = relative + fromUtf16(name, nameLength) + "\\";
    out.insert(sub);
    HKEY child;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
      walkKey(child, sub, out);
      RegCloseKey(child);
    }
  }
}

}  // namespace

std::set<std::string> fileTree(const std::string& root) {
  std::set<std::string> out;
  walk(root, "", out);
  return out;
}

std::set<std::string> folderEntries(const std::string& folder) {
  std::set<std::string> out;
  auto pattern = ptr(joinPath({folder, "*"}));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.get(), &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    std::string name = fromUtf16(data.cFileName);
    if (name != "." && name != "..") out.insert(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return out;
}

std::set<std::string> registryTree(const std::string& path) {
  std::set<std::string> out;
  HKEY key;
  auto wide = ptr(path);
  if (RegOpenKeyExW(HKEY_CURRENT_USER, wide.get(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  walkKey(key, "", out);
  RegCloseKey(key);
  return out;
}

std::string knownFolderPath(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw) path = fromUtf16(raw);
  CoTaskMemFree(raw);
  return path;
}

bool createShortcut(const std::string& lnk, const std::string& target, const std::string& workingDirectory,
                    const std::string& description, const std::string& icon) {
  IShellLinkW* rawLink = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&rawLink))))
    return false;
  std::unique_ptr<IShellLinkW, ComRelease> link(rawLink);
  link->SetPath(ptr(target).get());
  link->SetWorkingDirectory(ptr(workingDirectory).get());
  link->SetDescription(ptr(description).get());
  link->SetIconLocation(ptr(icon).get(), 0);
  IPersistFile* rawFile = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile)))) return false;
  std::unique_ptr<IPersistFile, ComRelease> file(rawFile);
  return SUCCEEDED(file->Save(ptr(lnk).get(), TRUE));
}

bool setRegistryString(const std::string& key, const std::string& name, const std::string& data) {
  HKEY handle;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, ptr(key).get(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  auto wide = ptr(data);
  DWORD bytes = static_cast<DWORD>((wcslen(wide.get()) + 1) * sizeof(wchar_t));
  LSTATUS status = RegSetValueExW(handle, ptr(name).get(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.get()), bytes);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

void deleteRegistryTree(const std::string& key) { RegDeleteTreeW(HKEY_CURRENT_USER, ptr(key).get()); }

void deleteTree(const std::string& folder) {
  std::set<std::string> entries = fileTree(folder);
  // Deepest first: reverse order puts "a\b|1" and "a\b\" before "a\".
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::string entry = *it;
    if (entry.back() == '\\') {
      RemoveDirectoryW(ptr(joinPath({folder, entry.substr(0, entry.size() - 1)})).get());
    } else {
      std::string path = joinPath({folder, entry.substr(0, entry.rfind('|'))});
      SetFileAttributesW(ptr(path).get(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(ptr(path).get());
    }
  }
  RemoveDirectoryW(ptr(folder).get());
}

bool writeFile(const std::string& path, const std::string& content) {
  HANDLE file = CreateFileW(ptr(path).get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == content.size();
}

bool copyFile(const std::string& from, const std::string& to) {
  return CopyFileW(ptr(from).get(), ptr(to).get(), FALSE);
}

std::string describeChange(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::string text;
  for (const std::string& item : before)
    if (!after.count(item)) text += "  gone: " + item + "\n";
  for (const std::string& item : after)
    if (!before.count(item)) text += "  new:  " + item + "\n";
  return text.empty() ? "  (no change)\n" : text;
}
