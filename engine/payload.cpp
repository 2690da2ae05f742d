#include "engine/payload.h"

#include "engine/text.h"
#include "platform/system.h"

HMODULE payloadModule = nullptr;

MaybeError readPayload(std::string_view name, std::string& out) {
  HMODULE module = payloadModule ? payloadModule : GetModuleHandleW(nullptr);
  auto wideName = ptr(name);
  if (!wideName) return errorf("в установщике нет файла %s", {name});
  HRSRC resource = FindResourceW(module, wideName.get(), RT_RCDATA);
  if (!resource) {
    DWORD code = GetLastError();
    return errorf("в установщике нет файла %s: %s", {name, systemMessage(code)});
  }
  DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) {
    DWORD code = GetLastError();
    return errorf("не удалось загрузить файл %s из установщика: %s", {name, systemMessage(code)});
  }
  out.assign(static_cast<const char*>(data), size);
  return {};
}
