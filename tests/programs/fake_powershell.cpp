// Stands in for powershell.exe in the tests (Wine's own does nothing). It
// records the command line it received and then acts in one of these modes:
//   (empty)  exit 0
//   fail     write TREVALO_FAKE_MESSAGE to standard error, exit 1: in UTF-8,
//            or in the code page TREVALO_FAKE_CODEPAGE names (866: what
//            Windows PowerShell writes on a Russian Windows)
//   hang     never exit
//   flood    four threads write 64 KiB blocks to standard error without
//            pause, more than any reader drains; exit 3 only when the
//            reading end is gone
//   save     do what the installer's shortcut script asks: read the script
//            (the one argument after -Command), find the current user's
//            Programs and Desktop folders (SHGetKnownFolderPath) and save
//            each shortcut there through IShellLinkW and IPersistFile, with
//            its target, working directory, description and icon (index 0)
//            exactly as the script gives them; then exit 0. A script it
//            cannot read gives a message on standard error and exit 1 before
//            any shortcut is saved; a shortcut it cannot save, the same after
//            the ones before it. A known folder that does not exist is
//            what [Environment]::GetFolderPath gives for it, an empty
//            string, and the script stops at Join-Path with PowerShell's
//            error (a desktop redirected to a OneDrive folder that is not
//            there), in TREVALO_FAKE_CODEPAGE when that is set.
//   no-desktop  save, with the Desktop folder taken as missing
//   constrained  what Windows PowerShell 5.1 does where an application-control
//            policy with script enforcement (App Control for Business,
//            AppLocker script rules) puts -Command in Constrained Language
//            Mode: New-Object -ComObject is refused before any shortcut is
//            saved, the error record goes to standard error (in
//            TREVALO_FAKE_CODEPAGE when set), exit 1. The record's shape and
//            English original ("Cannot create type. Only core types are
//            supported in this language mode.", CategoryInfo
//            PermissionDenied, FullyQualifiedErrorId
//            CannotCreateComTypeConstrainedLanguage) are PowerShell's; the
//            Russian wording is ours to check on a real Windows (docs/real-windows.md).
//   slow-start  wait TREVALO_FAKE_DELAY_MS milliseconds (8000 when unset)
//            before anything else, as a first start or an antivirus scan
//            makes PowerShell do; then exit 0
// Any other mode is a mistake in the test: message on standard error, exit 1.
//
// The mode comes from, first match wins:
//   1. the file named by TREVALO_FAKE_POWERSHELL_FILE, when that file exists:
//      its content without surrounding blanks and line breaks (an empty file
//      is the empty mode). It is read afresh at every start, so a test
//      changes the mode between two runs of one installer process (hang,
//      then save) by rewriting the file; write it before the run starts, or
//      write another file and rename it over this one.
//   2. the variable TREVALO_FAKE_POWERSHELL.
// The record goes to the file named by TREVALO_FAKE_LOG (when set): the raw
// command line, then every argument as CommandLineToArgvW splits it, each
// ended by a NUL byte. Each run replaces the record of the run before.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "platform/com.h"
#include "tests/programs/program_support.h"
#include "tests/support/shortcut_script_reader.h"

using namespace trevalo;

namespace {

void writeAll(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int failWith(const std::string& message) {
  writeAll(GetStdHandle(STD_ERROR_HANDLE), message);
  return 1;
}

void record(const std::string& log, const std::vector<std::string>& args) {
  std::string bytes = fromUtf16(GetCommandLineW());
  bytes += '\0';
  for (const std::string& arg : args) {
    bytes += arg;
    bytes += '\0';
  }
  // Written under another name and renamed, so a test that waits for the
  // file never reads half of it.
  std::string partial = log + ".partial";
  HANDLE file = CreateFileW(ptr(partial).get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  writeAll(file, bytes);
  CloseHandle(file);
  MoveFileExW(ptr(partial).get(), ptr(log).get(), MOVEFILE_REPLACE_EXISTING);
}

// The mode file's content; false when there is no such file.
bool readModeFile(const std::string& path, std::string& mode) {
  HANDLE file = CreateFileW(ptr(path).get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[256];
  DWORD got = 0;
  std::string content;
  while (content.size() < 4096 && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    content.append(buffer, got);
  CloseHandle(file);
  mode = trimSpace(content);
  return true;
}

std::string chooseMode() {
  std::string file = variable(L"TREVALO_FAKE_POWERSHELL_FILE");
  std::string mode;
  if (!file.empty() && readModeFile(file, mode)) return mode;
  return variable(L"TREVALO_FAKE_POWERSHELL");
}

DWORD WINAPI floodErrorOutput(void*) {
  std::string block(65536, 'f');
  DWORD written = 0;
  while (WriteFile(GetStdHandle(STD_ERROR_HANDLE), block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) {
  }
  // The reader is gone (the installer ended without killing us): nothing
  // is left to flood, and nobody to kill us.
  ExitProcess(3);
}

// Several writers keep the pipe full whatever the machine's load; the
// process lives until it is killed or its reader goes away.
[[noreturn]] void flood() {
  for (int i = 0; i < 4; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, floodErrorOutput, nullptr, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
  }
  for (;;) Sleep(INFINITE);
}

long long hex(HRESULT hr) { return static_cast<long long>(static_cast<unsigned long>(hr)); }

[[nodiscard]] Error failed(const char* step, const std::string& path, HRESULT hr) {
  return errorf("%s %s: HRESULT 0x%x", {step, path, hex(hr)});
}

bool desktopMissing = false;

// What Windows PowerShell 5.1 on a Russian Windows writes when Join-Path
// gets the empty string GetFolderPath returns for a missing folder.
const char joinPathError[] =
    "Join-Path : Не удается привязать аргумент к параметру \"Path\", так как он является пустой строкой.\r\n"
    "    + CategoryInfo          : InvalidData: (:) [Join-Path], ParameterBindingValidationException\r\n"
    "    + FullyQualifiedErrorId : ParameterArgumentValidationErrorEmptyStringNotAllowed,"
    "Microsoft.PowerShell.Commands.JoinPathCommand\r\n";

[[nodiscard]] MaybeError knownFolder(const std::string& name, std::string& path) {
  const KNOWNFOLDERID& id = name == "Programs" ? FOLDERID_Programs : FOLDERID_Desktop;
  wchar_t* raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  if (SUCCEEDED(hr) && raw) path = fromUtf16(raw);
  CoTaskMemFree(raw);
  DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(ptr(path).get());
  bool missing = attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
                 (name == "Desktop" && desktopMissing);
  if (FAILED(hr) || missing) return errorf("%s", {inFakeCodePage(joinPathError)});
  return {};
}

// What the script's CreateShortcut, four properties and Save do for one
// shortcut.
[[nodiscard]] MaybeError saveShortcut(const ScriptShortcut& shortcut) {
  std::string folder;
  if (auto err = knownFolder(shortcut.folder, folder)) return err;
  // Join-Path: one backslash between the folder and the name.
  std::string path = folder;
  if (path.back() != '\\') path += '\\';
  path += shortcut.name;

  IShellLinkW* rawLink = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&rawLink));
  std::unique_ptr<IShellLinkW, ComRelease> link(rawLink);
  if (FAILED(hr)) return failed("no shell link object for", path, hr);
  auto target = ptr(shortcut.targetPath);
  auto directory = ptr(shortcut.workingDirectory);
  auto description = ptr(shortcut.description);
  auto icon = ptr(shortcut.iconLocation);
  auto file = ptr(path);
  if (!target || !directory || !description || !icon || !file) return errorf("a text for %s holds a NUL", {path});
  if (FAILED(hr = link->SetPath(target.get()))) return failed("TargetPath of", path, hr);
  if (FAILED(hr = link->SetWorkingDirectory(directory.get()))) return failed("WorkingDirectory of", path, hr);
  if (FAILED(hr = link->SetDescription(description.get()))) return failed("Description of", path, hr);
  if (FAILED(hr = link->SetIconLocation(icon.get(), 0))) return failed("IconLocation of", path, hr);
  IPersistFile* rawFile = nullptr;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile));
  std::unique_ptr<IPersistFile, ComRelease> persist(rawFile);
  if (FAILED(hr)) return failed("no IPersistFile for", path, hr);
  if (FAILED(hr = persist->Save(file.get(), TRUE))) return failed("cannot save", path, hr);
  return {};
}

int save(const std::vector<std::string>& args) {
  // Read the whole script before saving anything, as PowerShell parses a
  // script before it runs any of it.
  std::vector<std::string> options(args.empty() ? args.begin() : args.begin() + 1, args.end());
  std::string script;
  if (auto err = scriptArgument(options, script)) return failWith(err->text);
  std::vector<ScriptShortcut> shortcuts;
  if (auto err = readShortcutScript(script, shortcuts)) return failWith(err->text);
  ComApartment com;
  if (FAILED(com.result)) return failWith(formatText("CoInitializeEx: 0x%x", {hex(com.result)}));
  for (const ScriptShortcut& shortcut : shortcuts)
    if (auto err = saveShortcut(shortcut)) return failWith(err->text);
  return 0;
}

// PowerShell 5.1's error record for the script's first New-Object in
// Constrained Language Mode, as a console host writes it: the message, the
// position, the line with the statement marked, then the category and id.
std::string constrainedLanguageError(const std::vector<std::string>& args) {
  std::vector<std::string> options(args.empty() ? args.begin() : args.begin() + 1, args.end());
  std::string script;
  if (auto err = scriptArgument(options, script)) return err->text;
  const std::string statement = "New-Object -ComObject WScript.Shell";
  std::size_t at = script.find(statement);
  if (at == std::string::npos) return "stand-in powershell.exe: the script creates no WScript.Shell";
  // The line is shown up to the statement's end and a little beyond.
  std::size_t shown = std::min(script.size(), at + statement.size() + 6);
  std::string line = script.substr(0, shown) + (shown < script.size() ? " ..." : "");
  return "New-Object : Не удается создать тип. В этом языковом режиме поддерживаются только основные типы.\r\n"
         "строка:1 знак:" +
         std::to_string(at + 1) +
         "\r\n"
         "+ " +
         line +
         "\r\n"
         "+ " +
         std::string(at, ' ') + std::string(statement.size(), '~') +
         "\r\n"
         "    + CategoryInfo          : PermissionDenied: (:) [New-Object], PSNotSupportedException\r\n"
         "    + FullyQualifiedErrorId : "
         "CannotCreateComTypeConstrainedLanguage,Microsoft.PowerShell.Commands.NewObjectCommand\r\n"
         "\r\n";
}

}  // namespace

int main() {
  std::vector<std::string> args = ownArguments();
  std::string mode = chooseMode();
  // Slow before the record, so a test that waits for the record waits for
  // the start to end.
  if (mode == "slow-start") {
    std::string delay = variable(L"TREVALO_FAKE_DELAY_MS");
    Sleep(delay.empty() ? 8000 : static_cast<DWORD>(std::strtoul(delay.c_str(), nullptr, 10)));
  }
  std::string log = variable(L"TREVALO_FAKE_LOG");
  if (!log.empty()) record(log, args);
  if (mode.empty() || mode == "slow-start") return 0;
  if (mode == "fail") return failWith(inFakeCodePage(variable(L"TREVALO_FAKE_MESSAGE")));
  if (mode == "hang") Sleep(INFINITE);
  if (mode == "flood") flood();
  if (mode == "save") return save(args);
  if (mode == "no-desktop") {
    desktopMissing = true;
    return save(args);
  }
  if (mode == "constrained") return failWith(inFakeCodePage(constrainedLanguageError(args)));
  return failWith("stand-in powershell.exe: unknown mode '" + mode + "'");
}
