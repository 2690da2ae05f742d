// Writes the installer's pages as PNG pictures, one per install state and
// variant, drawn by the real frame code with real GDI:
//   frame_pages.exe OUTPUT-DIRECTORY [ICON.ico]
// Without an icon file the brand card shows no icon, as when none was loaded.
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "core/text.h"
#include "tests/support/canvas.h"
#include "tests/support/png.h"
#include "ui/draw.h"
#include "ui/frame.h"
#include "ui/install_state.h"

using namespace trevalo;

namespace {

struct Page {
  const char* file;
  InstallState state;
  std::int32_t progress;
  bool desktopShortcut;
  const char* status;
  const char* error;
};

const Page pages[] = {
    {"1-ready", stateReady, 0, true, "Готово к установке", ""},
    {"1-ready-no-desktop-shortcut", stateReady, 0, false, "Готово к установке", ""},
    {"2-working-5", stateWorking, 5, true, "Подготовка установки…", ""},
    {"2-working-18", stateWorking, 18, true, "Копирование файлов…", ""},
    {"2-working-74", stateWorking, 74, true, "Регистрация приложения…", ""},
    {"2-working-launch", stateWorking, 100, true, "Запуск TREVALO…", ""},
    {"3-done", stateDone, 100, true, "Готово", ""},
    {"3-done-no-desktop-shortcut", stateDone, 100, false, "Готово", ""},
    {"4-failed", stateFailed, 0, true, "Создание ярлыков…",
     "создание ярлыков: powershell.exe завершился с кодом 1: Отказано в доступе"},
    {"4-failed-empty-error", stateFailed, 0, true, "Копирование файлов…", ""},
    {"4-failed-long-error", stateFailed, 0, true, "Копирование файлов…",
     "копирование TREVALO.exe: запись C:\\Users\\Пользователь\\AppData\\Local\\TREVALO\\TREVALO.exe.tmp: "
     "На диске недостаточно места. Освободите место на диске и повторите установку; файлы, "
     "скопированные до ошибки, останутся на месте и будут заменены при следующей попытке."},
};

bool writeFile(const std::string& path, const std::string& bytes) {
  auto widePath = ptr(path);
  if (!widePath) return false;
  FILE* file = _wfopen(widePath.get(), L"wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: frame_pages OUTPUT-DIRECTORY [ICON.ico]\n");
    return 2;
  }
  std::string directory = argv[1];
  auto wideDirectory = ptr(directory);
  if (!wideDirectory || (!CreateDirectoryW(wideDirectory.get(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)) {
    std::fprintf(stderr, "frame_pages: cannot create the directory %s\n", argv[1]);
    return 1;
  }
  createFonts();
  if (argc == 3) {
    auto iconPath = ptr(argv[2]);
    appIcon = iconPath ? static_cast<HICON>(LoadImageW(nullptr, iconPath.get(), IMAGE_ICON, 164, 164, LR_LOADFROMFILE))
                       : nullptr;
    if (appIcon == nullptr) {
      std::fprintf(stderr, "frame_pages: cannot load the icon %s\n", argv[2]);
      return 1;
    }
  }
  Canvas canvas(frameWidth, frameHeight);
  if (!canvas.ok()) {
    std::fprintf(stderr, "frame_pages: cannot make a %d x %d bitmap\n", frameWidth, frameHeight);
    return 1;
  }
  for (const Page& page : pages) {
    installState = page.state;
    installProgress = page.progress;
    createDesktopShortcut = page.desktopShortcut;
    statusText = page.status;
    errorText = page.error;
    drawFrame(canvas.dc());
    std::string path = directory + "\\" + page.file + ".png";
    if (!writeFile(path, encodePng(frameWidth, frameHeight, canvas.rgbBytes()))) {
      std::fprintf(stderr, "frame_pages: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  // As a test, every page written counts as one that ran (tests/support/verdict.py).
  std::printf("TREVALO-TEST-END ran=%u failed=0 skipped=0\n", static_cast<unsigned>(std::size(pages)));
  return 0;
}
