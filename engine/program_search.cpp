/*
 * Turns a program name and the raw PATH and PATHEXT texts into an ordered list of paths to try. It
 * works on strings alone: nothing here reads the environment or checks that a file exists.
 * Directories form the outer loop and extensions the inner one, so an earlier directory wins over
 * an earlier extension.
 */
#include "engine/program_search.h"

#include "core/path.h"
#include "core/text.h"

namespace trevalo {

namespace {

// Keeps empty parts: "a;;b" gives "a", "" and "b", and an empty list gives one empty part, so
// callers must skip them. The parts are views into `list`.
std::vector<std::string_view> splitList(std::string_view list) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = list.find(';', start);
    parts.push_back(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\..." or "\\server\share...": a path that does not depend on the
// current directory or the current drive.
bool isAbsolute(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2]) &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return true;
  return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]);
}

bool hasExtension(std::string_view name) { return lastElement(name).find('.') != std::string_view::npos; }

}  // namespace

std::vector<std::string> programCandidates(std::string_view program, std::string_view pathList,
                                           std::string_view pathExtList) {
  if (hasDirectoryPart(program)) return {std::string(program)};

  std::vector<std::string> extensions;
  if (!hasExtension(program)) {
    for (std::string_view ext : splitList(pathExtList)) {
      ext = trimSpace(ext);
      if (ext.empty()) continue;
      std::string dotted = ext.front() == '.' ? "" : ".";
      dotted.append(ext);
      extensions.push_back(dotted);
    }
    // After this an empty `extensions` can only mean that the name has its own extension.
    if (extensions.empty()) extensions = {".COM", ".EXE", ".BAT", ".CMD"};
  }

  std::vector<std::string> candidates;
  for (std::string_view dir : splitList(pathList)) {
    dir = trimSpace(dir);
    // The size check keeps a lone quote, which is both front and back, from making the length wrap
    // below zero.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (!isAbsolute(dir)) continue;
    if (extensions.empty()) {
      candidates.push_back(joinPath({dir, program}));
    } else {
      for (const std::string& ext : extensions) {
        std::string name(program);
        name += ext;
        candidates.push_back(joinPath({dir, name}));
      }
    }
  }
  return candidates;
}

}  // namespace trevalo
