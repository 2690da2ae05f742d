#include "demo/shortcut.h"

#include <objbase.h>
#include <shobjidl.h>

#include <memory>

#include "core/text.h"
#include "platform/com.h"
#include "platform/system.h"

namespace trevalo {

namespace {

struct TaskMemFree {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

// HRESULTs that wrap a Windows error code carry that code's message.
std::string resultText(HRESULT hr) {
  return systemMessage(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr));
}

}  // namespace

[[nodiscard]] MaybeError knownFolder(REFKNOWNFOLDERID id, std::string& path) {
  wchar_t* raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::unique_ptr<wchar_t, TaskMemFree> owned(raw);
  if (FAILED(hr) || !raw) return errorf("папка пользователя не найдена: %v", {resultText(hr)});
  path = fromUtf16(raw);
  return std::nullopt;
}

[[nodiscard]] MaybeError shortcutTarget(const std::string& lnkPath, std::string& target) {
  IShellLinkW* rawLink = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&rawLink));
  ComPtr<IShellLinkW> link(rawLink);
  if (FAILED(hr)) return errorf("чтение ярлыка %s: %v", {lnkPath, resultText(hr)});
  IPersistFile* rawFile = nullptr;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile));
  ComPtr<IPersistFile> file(rawFile);
  if (FAILED(hr)) return errorf("чтение ярлыка %s: %v", {lnkPath, resultText(hr)});
  auto wide = ptr(lnkPath);
  if (!wide) return errorf("чтение ярлыка %s: недопустимый путь", {lnkPath});
  hr = file->Load(wide.get(), STGM_READ);
  if (FAILED(hr)) return errorf("чтение ярлыка %s: %v", {lnkPath, resultText(hr)});
  wchar_t buffer[MAX_PATH * 4] = {};
  // The target from the shortcut's item list first: it keeps the exact
  // Unicode path, where the stored path string may have been narrowed to
  // the ANSI code page (Wine does that, which loses a Cyrillic profile
  // name). No Resolve: that would search the disk and might substitute some
  // other file.
  PIDLIST_ABSOLUTE items = nullptr;
  if (SUCCEEDED(link->GetIDList(&items)) && items != nullptr) {
    bool found = SHGetPathFromIDListW(items, buffer) != FALSE;
    CoTaskMemFree(items);
    if (found) {
      target = fromUtf16(buffer);
      return std::nullopt;
    }
  }
  hr = link->GetPath(buffer, sizeof buffer / sizeof buffer[0], nullptr, 0);
  if (FAILED(hr)) return errorf("чтение ярлыка %s: %v", {lnkPath, resultText(hr)});
  target = fromUtf16(buffer);
  return std::nullopt;
}

}  // namespace trevalo
