#include "platform/files.h"

#include <windows.h>

#include <algorithm>

#include "core/path.h"
#include "core/text.h"
#include "platform/handle.h"
#include "platform/system.h"

namespace trevalo {

namespace {

// "<what> <path>: <system message>".
[[nodiscard]] Error fileError(const char* what, std::string_view path, DWORD code) {
  return systemError(code, "%s %s", {what, path});
}

bool isDirectory(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The path without its last element, or empty when it has none to lose
// (a bare name, a drive root, a share root).
std::string parentOf(const std::string& path) {
  std::size_t at = path.find_last_of('\\');
  if (at == std::string::npos) return "";
  std::string parent = path.substr(0, at);
  if (parent.empty() || (parent.size() == 2 && parent[1] == ':')) return "";                 // "\x", "C:\x"
  if (parent.rfind("\\\\", 0) == 0 && parent.find('\\', 2) == std::string::npos) return "";  // "\\server"
  return parent;
}

[[nodiscard]] MaybeError createDirectoryChain(const std::string& path) {
  auto wide = ptr(path);
  if (isDirectory(wide.get())) return {};
  std::string parent = parentOf(path);
  if (!parent.empty())
    if (auto failed = createDirectoryChain(parent)) return failed;
  if (CreateDirectoryW(wide.get(), nullptr)) return {};
  DWORD code = GetLastError();
  // Someone else may have made it meanwhile; only a directory will do.
  if (isDirectory(wide.get())) return {};
  return fileError("не удалось создать каталог", path, code);
}

}  // namespace

[[nodiscard]] MaybeError createDirectories(std::string_view path) { return createDirectoryChain(cleanPath(path)); }

[[nodiscard]] MaybeError writeFile(std::string_view path, std::string_view data) {
  auto wide = ptr(path);
  UniqueHandle file(
      CreateFileW(wide.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fileError("не удалось создать файл", path, GetLastError());
  // Written in pieces: a single call for several megabytes can fail for
  // lack of kernel memory on a busy 32-bit system.
  constexpr std::size_t piece = 1 << 20;
  for (std::size_t at = 0; at < data.size();) {
    DWORD want = static_cast<DWORD>(std::min(piece, data.size() - at));
    DWORD written = 0;
    if (!WriteFile(file.get(), data.data() + at, want, &written, nullptr))
      return fileError("не удалось записать файл", path, GetLastError());
    if (written == 0) return fileError("не удалось записать файл", path, ERROR_WRITE_FAULT);
    at += written;
  }
  if (!FlushFileBuffers(file.get())) return fileError("не удалось сбросить на диск файл", path, GetLastError());
  HANDLE raw = file.release();
  if (!CloseHandle(raw)) return fileError("не удалось закрыть файл", path, GetLastError());
  return {};
}

namespace {

// Reads the file from its start to its end a buffer at a time, handing each
// piece to `take`. Reads to the end rather than trusting the size: the file
// may change.
template <typename Take>
[[nodiscard]] MaybeError readPieces(std::string_view path, Take take) {
  auto wide = ptr(path);
  UniqueHandle file(CreateFileW(wide.get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return fileError("не удалось открыть файл", path, GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return fileError("не удалось прочитать файл", path, GetLastError());
  if (size.QuadPart > 0x40000000) return fileError("не удалось прочитать файл", path, ERROR_FILE_TOO_LARGE);
  std::uint64_t total = 0;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
      return fileError("не удалось прочитать файл", path, GetLastError());
    if (got == 0) break;
    total += got;
    if (total > 0x40000000) return fileError("не удалось прочитать файл", path, ERROR_FILE_TOO_LARGE);
    take(std::string_view(buffer, got), static_cast<std::uint64_t>(size.QuadPart));
  }
  return {};
}

}  // namespace

[[nodiscard]] MaybeError readFile(std::string_view path, std::string& out) {
  std::string data;
  bool first = true;
  auto failed = readPieces(path, [&](std::string_view piece, std::uint64_t expected) {
    if (first) data.reserve(static_cast<std::size_t>(expected));
    first = false;
    data.append(piece);
  });
  if (failed) return failed;
  out.swap(data);
  return {};
}

[[nodiscard]] MaybeError fileSha256(std::string_view path, Sha256Digest& digest) {
  Sha256Stream stream = sha256Start();
  if (auto failed = readPieces(path, [&](std::string_view piece, std::uint64_t) { sha256Add(stream, piece); }))
    return failed;
  digest = sha256Finish(stream);
  return {};
}

[[nodiscard]] MaybeError removeFile(std::string_view path) {
  auto wide = ptr(path);
  if (!DeleteFileW(wide.get())) return fileError("не удалось удалить файл", path, GetLastError());
  return {};
}

[[nodiscard]] MaybeError fileSize(std::string_view path, std::uint64_t& size) {
  auto wide = ptr(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.get(), GetFileExInfoStandard, &data))
    return fileError("не удалось узнать размер файла", path, GetLastError());
  size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return {};
}

}  // namespace trevalo
