// Path cleaning and joining on arbitrary parts (the input cut at NUL bytes):
// a cleaned path is already clean, uses backslashes only, has no empty or
// "." element and no ".." after a root or in the middle; a join never
// leaves the root or drive of its first part, never turns a rooted path into
// a UNC name, and a file name joined to the application directory lands
// inside it, as its last element.
#include <algorithm>
#include <cstdint>

#include "core/path.h"
#include "tests/fuzz/fuzz_support.h"

using namespace trevalo;

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isDriveRoot(std::string_view path) {
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The elements after the volume and root of a cleaned path.
std::vector<std::string_view> elementsOf(std::string_view path) {
  std::size_t skip = 0;
  if (startsWith(path, "\\\\")) {
    // \\server\share: both belong to the volume.
    skip = 2;
    for (int part = 0; part < 2 && skip < path.size(); ++part) {
      while (skip < path.size() && path[skip] != '\\') ++skip;
      if (part == 0 && skip < path.size()) ++skip;
    }
  } else if (path.size() >= 2 && path[1] == ':' &&
             ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    skip = 2;
  }
  std::string_view rest = path.substr(skip);
  while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  std::vector<std::string_view> elements;
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    elements.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    if (rest.empty()) elements.push_back(rest);  // a trailing separator leaves an empty element
  }
  return elements;
}

bool isRooted(std::string_view path) { return startsWith(path, "\\") || isDriveRoot(path); }

void checkClean(std::string_view input) {
  std::string clean = cleanPath(input);
  fuzzCheck(!clean.empty(), "a cleaned path is never empty");
  fuzzCheck(clean.find('/') == std::string::npos, "a cleaned path has backslashes only");
  fuzzCheck(cleanPath(clean) == clean, "cleaning a cleaned path changes nothing");
  fuzzCheck(clean.find("\\\\", 1) == std::string::npos, "no repeated separator after the start");
  if (clean == ".") return;
  std::vector<std::string_view> elements = elementsOf(clean);
  bool dotDotsEnded = false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::string_view element = elements[i];
    // The one "." allowed: in front of a first element that looks like a
    // drive, so a relative path does not read back as one on that drive.
    if (i == 0 && element == "." && !isRooted(clean) && elements.size() > 1 && elements[1].size() >= 2 &&
        elements[1][1] == ':')
      continue;
    fuzzCheck(element != ".", "no \".\" element");
    fuzzCheck(!element.empty(), "no empty element");
    if (element == "..") {
      fuzzCheck(!isRooted(clean), "no \"..\" after a root");
      fuzzCheck(!dotDotsEnded, "\"..\" only at the front of a relative path");
    } else {
      dotDotsEnded = true;
    }
  }
}

std::string join(const std::vector<std::string>& parts) {
  switch (parts.size()) {
    case 1: return joinPath({parts[0]});
    case 2: return joinPath({parts[0], parts[1]});
    case 3: return joinPath({parts[0], parts[1], parts[2]});
    default: return joinPath({parts[0], parts[1], parts[2], parts[3]});
  }
}

// A name that is one element of its own: what the installer joins to its
// directory.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

void checkJoin(const std::vector<std::string>& parts) {
  std::string joined = join(parts);
  bool allEmpty = std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); });
  fuzzCheck(joined.empty() == allEmpty, "a join is empty exactly when every part is");
  if (allEmpty) return;
  checkClean(joined);
  fuzzCheck(cleanPath(joined) == joined, "a join is clean");

  std::string first = cleanPath(parts[0]);
  if (!parts[0].empty() && startsWith(first, "\\") && !startsWith(first, "\\\\"))
    fuzzCheck(startsWith(joined, "\\") && !startsWith(joined, "\\\\"), "a rooted path never becomes a UNC name");
  if (!parts[0].empty() && isDriveRoot(first))
    fuzzCheck(startsWith(joined, first.substr(0, 3)), "a join never leaves the drive of its first part");
}

// The installer's own joins: LOCALAPPDATA with "TREVALO", then a file name.
void checkInstallPaths(const std::string& localAppData, const std::string& name) {
  if (localAppData.empty()) return;
  std::string directory = joinPath({localAppData, "TREVALO"});
  for (std::string_view file : {std::string_view("TREVALO.exe"), std::string_view(name)}) {
    if (!isPlainName(file)) continue;
    std::string path = joinPath({directory, file});
    std::string expected = directory;
    if (expected.back() != '\\') expected += '\\';
    expected.append(file);
    fuzzCheck(path == expected, "a file joined to the directory lies in it, one separator between");
    fuzzCheck(lastElement(path) == file, "its last element is the file name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields = nulSeparatedFields(inputText(data, size));
  if (fields.size() > 4) fields.resize(4);
  for (const std::string& field : fields) checkClean(field);
  checkJoin(fields);
  checkInstallPaths(fields[0], fields.size() > 1 ? fields[1] : std::string());
  return 0;
}
