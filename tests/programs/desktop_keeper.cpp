// Keeps a test session's Wine desktop for the whole session.
//
// Wine ends its desktop process (explorer.exe /desktop) one second after the
// last program that used the desktop has ended, and the next program that
// makes a window starts a new one. A program that makes its window while the
// old desktop is closing gets no window and no error (CreateWindowEx returns
// null, the last error is 0): under load that ended whole installer tests
// before their window showed. While this program runs it uses the desktop,
// so the desktop never closes; tools/session/wine-session.sh starts it, and it ends
// with the session's server.
//
//   desktop_keeper.exe          keep the desktop until ended
//   desktop_keeper.exe --owner  write the Windows process id of the desktop
//                               window's owner on standard output, and end
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  HWND desktop = GetDesktopWindow();  // makes this process a user of the desktop
  if (argc == 2 && std::wstring(argv[1]) == L"--owner") {
    DWORD owner = 0;
    if (desktop == nullptr || GetWindowThreadProcessId(desktop, &owner) == 0) return 1;
    std::string line = std::to_string(owner) + "\n";
    DWORD written = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)
               ? 0
               : 1;
  }
  if (argc != 1 || desktop == nullptr) return 2;
  Sleep(INFINITE);
  return 0;
}
