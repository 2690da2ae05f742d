#include "engine/install.h"

#include <windows.h>

#include <cstdint>
#include <utility>

#include "core/install_layout.h"
#include "core/path.h"
#include "core/sha256.h"
#include "core/text.h"
#include "engine/payload.h"
#include "engine/payload_prefetch.h"
#include "engine/process_runner.h"
#include "engine/shortcut_script.h"
#include "engine/uninstall_entry.h"
#include "platform/files.h"
#include "platform/system.h"

namespace trevalo {

using namespace std::chrono_literals;

namespace {

std::chrono::nanoseconds shortcutStepLimit = 20s;
std::chrono::nanoseconds registryStepLimit = 8s;
AfterReplaceHook afterReplaceHook = nullptr;

// The smallest TREVALO.exe that counts as installed.
constexpr std::uint64_t smallestExecutable = 1048576;

// Writes one payload file through "<name>.tmp" and an atomic replace, then
// reads the target back and compares digests.
[[nodiscard]] MaybeError deployFile(PayloadReader& payload, const std::string& dir, const char* name) {
  PayloadFile file;
  if (auto failed = takePayload(payload, name, file)) return errorf("чтение %s: %w", {name, *failed});
  std::string_view data = file.bytes();
  std::string temporary = joinPath({dir, std::string(name) + temporarySuffix});
  std::string target = joinPath({dir, name});
  if (auto failed = writeFile(temporary, data)) return errorf("запись %s: %w", {name, *failed});

  auto from = ptr(temporary);
  auto to = ptr(target);
  if (!MoveFileExW(from.get(), to.get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    (void)removeFile(temporary);  // a failed removal changes nothing for the user
    return withCode(errorf("обновление %s: закройте TREVALO и повторите. %v", {name, systemMessage(code)}), code);
  }

  if (afterReplaceHook != nullptr) afterReplaceHook(target);
  // Read back a buffer at a time: the file is not held twice in memory.
  Sha256Digest written{};
  if (auto unread = fileSha256(target, written); unread || written != sha256(data))
    return errorf("проверка файла %s не пройдена", {name});
  return {};
}

}  // namespace

std::chrono::nanoseconds setShortcutStepLimitForTesting(std::chrono::nanoseconds limit) {
  return std::exchange(shortcutStepLimit, limit);
}

std::chrono::nanoseconds setRegistryStepLimitForTesting(std::chrono::nanoseconds limit) {
  return std::exchange(registryStepLimit, limit);
}

AfterReplaceHook setAfterReplaceHookForTesting(AfterReplaceHook hook) { return std::exchange(afterReplaceHook, hook); }

std::string installDirectory() { return joinPath({environmentVariable("LOCALAPPDATA"), installFolderName}); }

bool usableLocalAppData(const std::string& value) { return !trimSpace(value).empty() && isAbsolutePath(value); }

[[nodiscard]] MaybeError install(const Context& context, bool desktop, ProgressReport report) {
  // Step 1: the directory. Windows always sets LOCALAPPDATA to an absolute
  // path; any other value is as good as none.
  if (!usableLocalAppData(environmentVariable("LOCALAPPDATA")))
    return errorf("Windows не вернула каталог LocalAppData");
  std::string dir = installDirectory();
  if (auto failed = createDirectories(dir)) return errorf("создание каталога: %w", {*failed});
  report(18, "Копирование файлов…");

  // Step 2: the payload files, in this order (the order they are packed in).
  {
    PayloadReader payload;
    for (const char* name : payloadFiles) {
      if (!awaitPrefetch(context)) return errorf("Установка отменена");
      if (auto failed = deployFile(payload, dir, name)) return failed;
    }
  }
  report(48, "Создание ярлыков…");

  // Step 3: the shortcuts.
  std::string executable = joinPath({dir, appFileName});
  std::string script = shortcutScript(executable, dir, joinPath({dir, iconFileName}), desktop);
  if (auto failed = runHidden(context, shortcutStepLimit, "powershell.exe", shortcutArguments(script)))
    return errorf("создание ярлыков: %w", {*failed});
  report(74, "Регистрация приложения…");

  // Step 4: the uninstall entry, one value per command.
  for (const RegistryValue& value : uninstallValues(dir))
    if (auto failed = runHidden(context, registryStepLimit, "reg.exe", regAddArguments(value)))
      return errorf("регистрация приложения: %w", {*failed});
  report(94, "Завершение установки…");

  // Step 5: the installed executable.
  std::uint64_t size = 0;
  if (auto failed = fileSize(executable, size); failed || size < smallestExecutable)
    return errorf("проверка установленного приложения не пройдена");
  return {};
}

}  // namespace trevalo
