#include "engine/path.h"

#include <vector>

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the volume at the front: "C:" or "\\server\share" (either slash).
std::size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return 2;
  if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    // \\server\share: the server, one separator, the share.
    std::size_t at = 2;
    while (at < path.size() && !isSeparator(path[at])) ++at;
    if (at == path.size()) return path.size();
    ++at;
    if (at < path.size() && isSeparator(path[at])) return at - 1;  // "\\server\\": no share
    while (at < path.size() && !isSeparator(path[at])) ++at;
    return at;
  }
  return 0;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  std::size_t volume = volumeLength(path);
  std::string out(path.substr(0, volume));
  for (char& c : out)
    if (c == '/') c = '\\';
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

bool hasDirectoryPart(std::string_view path) {
  return path.find_first_of("\\/:") != std::string_view::npos;
}
