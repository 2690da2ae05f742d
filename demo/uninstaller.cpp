#include "demo/uninstaller.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/install_layout.h"
#include "core/log.h"
#include "core/path.h"
#include "core/text.h"
#include "demo/relaunch.h"
#include "demo/running_app.h"
#include "demo/uninstall.h"
#include "demo/uninstall_args.h"

namespace trevalo {

namespace {

constexpr char caption[] = "Удаление TREVALO";
constexpr char confirmText[] =
    "Удалить TREVALO с этого компьютера?\n\n"
    "Будут удалены приложение, его ярлыки в меню «Пуск» и на рабочем столе "
    "и запись в списке установленных программ.";
constexpr char runningText[] =
    "TREVALO сейчас запущен. Закройте TREVALO и запустите удаление снова.\n\nНичего не удалено.";
constexpr char doneText[] = "TREVALO удалён с этого компьютера.";

// Returns the button pressed, or 0 in silent mode. 0 is not IDYES, so a caller asking a question
// must test `silent` itself.
int show(const UninstallArgs& args, const std::string& text, UINT flags) {
  if (args.silent) return 0;
  auto wideText = ptr(text);
  auto wideCaption = ptr(caption);
  return MessageBoxW(nullptr, wideText.get(), wideCaption.get(), flags | MB_SETFOREGROUND);
}

std::vector<std::string> arguments(const wchar_t* commandLine) {
  std::vector<std::string> list;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &count);
  if (!argv) return list;
  for (int i = 1; i < count; ++i) list.push_back(fromUtf16(argv[i]));
  // The pointers and their strings share one allocation, so a single LocalFree releases them,
  // after the texts were converted.
  LocalFree(argv);
  return list;
}

// Compares the last path element without regard to ASCII case: "C:\Apps\Trevalo" passes,
// "C:\Apps\TREVALO2" fails on its length.
bool isTrevaloFolder(std::string_view folder) {
  std::string_view name = lastElement(folder);
  constexpr std::string_view expected = "trevalo";
  if (name.size() != expected.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != expected[i]) return false;
  }
  return true;
}

// Cuts at the last separator of either kind and drops it: "C:\A\b.exe" gives "C:\A".
std::string folderOf(const std::string& path) {
  std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

// The original Uninstall.exe, started from the uninstall entry or by hand.
int startUninstall(UninstallArgs args) {
  std::string folder = folderOf(modulePath());
  if (!isTrevaloFolder(folder)) {
    // Only a folder the installer made holds nothing but its files under
    // these names; elsewhere a setup.log may well belong to someone else.
    show(args,
         formatText("Программа удаления должна находиться в папке TREVALO, а запущена из %s.\n\n"
                    "Ничего не удалено.",
                    {folder}),
         MB_ICONERROR);
    return exitNotStarted;
  }
  if (programRunning(joinPath({folder, appFileName}))) {
    show(args, runningText, MB_ICONWARNING);
    return exitRefused;
  }
  if (!args.silent && show(args, confirmText, MB_YESNO | MB_ICONQUESTION) != IDYES) return exitCancelled;
  args.installDir = folder;
  int exitCode = exitNotStarted;
  CopyStage stage = CopyStage::notMade;
  if (auto err = continueFromTemporaryCopy(args, exitCode, stage)) {
    // The exit code says what happened; the standard error stream, where
    // the caller gave one, says why, with the Windows code and how far the
    // copy got.
    if (stage != CopyStage::started) {
      reportToStandardError(stage == CopyStage::made ? "copy not started" : "not started", err->code, err->text);
      show(args, formatText("Не удалось начать удаление: %s\n\nНичего не удалено.", {err->text}), MB_ICONERROR);
      return exitNotStarted;
    }
    reportToStandardError("incomplete", err->code, err->text);
    show(args, formatText("Удаление прервано: %s\n\nЧасть TREVALO могла остаться на компьютере.", {err->text}),
         MB_ICONERROR);
    return exitIncomplete;
  }
  return exitCode;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// The temporary copy: removes everything and reports.
int continueUninstall(const UninstallArgs& args) {
  RemovalOutcome outcome = removeInstallation(args.installDir);
  if (outcome.untouched) {
    if (outcome.exitCode == exitRefused)
      show(args, runningText, MB_ICONWARNING);
    else
      show(args, formatText("Не удалось удалить TREVALO:\n%s\n\nНичего не удалено.", {joinLines(outcome.failures)}),
           MB_ICONERROR);
    reportResult(args.resultPipe, outcome.exitCode);
    return outcome.exitCode;
  }
  reportResult(args.resultPipe, outcome.exitCode);
  waitForOriginal(args.parentProcess);
  removeUninstallerAndFolder(args.installDir, outcome);

  if (!outcome.failures.empty()) {
    show(
        args,
        formatText("Удаление TREVALO завершено не полностью. Не удалось удалить:\n\n%s", {joinLines(outcome.failures)}),
        MB_ICONWARNING);
  } else if (outcome.folderKept) {
    show(args,
         formatText("%s\n\nПапка %s осталась: в ней есть файлы, которые не создавал установщик.",
                    {doneText, args.installDir}),
         MB_ICONINFORMATION);
  } else {
    show(args, doneText, MB_ICONINFORMATION);
  }
  return outcome.exitCode;
}

}  // namespace

int runUninstaller(const wchar_t* commandLine) {
  std::vector<std::string> list = arguments(commandLine);
  UninstallArgs args;
  if (auto err = parseUninstallArgs(list, args)) {
    // Parsing stops at the first bad argument, so for "/x /S" `silent` is still false. This scan
    // finds the later /S and keeps a dialog from blocking an unattended run.
    for (const std::string& arg : list) args.silent = args.silent || arg == "/S" || arg == "/s";
    show(args, formatText("Программа удаления не запущена: %s.\n\nПараметры: Uninstall.exe [/S]", {err->text}),
         MB_ICONERROR);
    return exitNotStarted;
  }
  return args.continuing ? continueUninstall(args) : startUninstall(args);
}

}  // namespace trevalo
