#include "tests/support/shortcut_file.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

#include "core/text.h"
#include "platform/com.h"

using namespace trevalo;

bool readShortcutFile(const std::string& lnk, ShortcutFields& out) {
  IShellLinkW* rawLink = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&rawLink))))
    return false;
  std::unique_ptr<IShellLinkW, ComRelease> link(rawLink);
  IPersistFile* rawFile = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile)))) return false;
  std::unique_ptr<IPersistFile, ComRelease> file(rawFile);
  auto name = ptr(lnk);
  if (!name || FAILED(file->Load(name.get(), STGM_READ))) return false;
  // Room for long paths; each getter cuts at the buffer's end.
  wchar_t buffer[4 * MAX_PATH];
  const int size = sizeof buffer / sizeof buffer[0];

  PIDLIST_ABSOLUTE list = nullptr;
  buffer[0] = 0;
  bool listed = SUCCEEDED(link->GetIDList(&list)) && list && SHGetPathFromIDListW(list, buffer);
  CoTaskMemFree(list);
  out.target = listed ? fromUtf16(buffer) : std::string();
  buffer[0] = 0;
  if (FAILED(link->GetPath(buffer, size, nullptr, SLGP_RAWPATH))) return false;
  out.path = fromUtf16(buffer);
  buffer[0] = 0;
  if (FAILED(link->GetWorkingDirectory(buffer, size))) return false;
  out.workingDirectory = fromUtf16(buffer);
  buffer[0] = 0;
  if (FAILED(link->GetDescription(buffer, size))) return false;
  out.description = fromUtf16(buffer);
  buffer[0] = 0;
  int index = -1;
  if (FAILED(link->GetIconLocation(buffer, size, &index))) return false;
  out.iconPath = fromUtf16(buffer);
  out.iconIndex = index;
  return true;
}

bool survivesAnsiCodePage(const std::string& text) {
  auto wide = ptr(text);
  if (!wide) return false;
  BOOL usedDefault = FALSE;
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.get(), -1, nullptr, 0, nullptr, &usedDefault);
  return length > 0 && !usedDefault;
}
