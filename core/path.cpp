#include "core/path.h"

#include <vector>

namespace trevalo {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "C:" at the front.
bool startsWithDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Length of the volume at the front: "C:" or "\\server\share" (either slash,
// any number of separators between server and share). A server without a
// share ("\\server", "\\server\") is a volume of its own.
std::size_t volumeLength(std::string_view path) {
  if (startsWithDrive(path)) return 2;
  if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    std::size_t at = 2;
    while (at < path.size() && !isSeparator(path[at])) ++at;
    std::size_t serverEnd = at;
    while (at < path.size() && isSeparator(path[at])) ++at;
    if (at == path.size()) return serverEnd;
    while (at < path.size() && !isSeparator(path[at])) ++at;
    return at;
  }
  return 0;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  std::size_t volume = volumeLength(path);
  // The volume as written, but with backslashes and one separator between
  // server and share, so the result reads back as the same volume.
  std::string out;
  for (std::size_t i = 0; i < volume; ++i) {
    char c = isSeparator(path[i]) ? '\\' : path[i];
    if (i >= 2 && c == '\\' && out.back() == '\\') continue;
    out += c;
  }
  std::string_view rest = path.substr(volume);
  bool rooted = !rest.empty() && isSeparator(rest[0]);
  // A UNC volume is always rooted: what follows the share starts a new element.
  if (volume > 2) rooted = true;

  std::vector<std::string_view> elements;
  std::size_t leadingDotDots = 0;  // ".." kept at the front of a relative path
  std::size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && isSeparator(rest[at])) ++at;
    std::size_t start = at;
    while (at < rest.size() && !isSeparator(rest[at])) ++at;
    std::string_view element = rest.substr(start, at - start);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (elements.size() > leadingDotDots) {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
        ++leadingDotDots;
      }
      continue;
    }
    elements.push_back(element);
  }

  if (rooted) out += '\\';
  // A relative path whose first element looks like a drive (".\C:x" once
  // its "." is gone) would read back as a path on that drive: it keeps a
  // ".\" in front and stays relative.
  if (volume == 0 && !rooted && !elements.empty() && startsWithDrive(elements.front())) out += ".\\";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '\\';
    out.append(elements[i]);
  }
  if (out.empty()) return std::string(1, '.');
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) {
      // Exactly one separator between parts: the root "\" joined with "x"
      // must not become "\\x", the start of a UNC name.
      while (!joined.empty() && isSeparator(joined.back())) joined.pop_back();
      while (!part.empty() && isSeparator(part.front())) part.remove_prefix(1);
      joined += '\\';
    }
    joined.append(part);
  }
  if (joined.empty()) return "";
  return cleanPath(joined);
}

std::string_view lastElement(std::string_view path) {
  std::size_t at = path.find_last_of("\\/");
  if (at == std::string_view::npos) {
    if (volumeLength(path) == 2) return path.substr(2);
    return path;
  }
  return path.substr(at + 1);
}

bool isAbsolutePath(std::string_view path) {
  if (startsWithDrive(path)) return path.size() > 2 && isSeparator(path[2]);
  return volumeLength(path) > 2;
}

bool hasDirectoryPart(std::string_view path) { return path.find_first_of("\\/:") != std::string_view::npos; }

}  // namespace trevalo
