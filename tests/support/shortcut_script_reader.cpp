/*
 * Parses the shortcut script with one cursor that moves from left to right over its UTF-8 bytes.
 * readShortcutScript checks the prelude and then calls shortcut until the text is used up;
 * shortcut in turn asks small helpers for fixed text, variables and quoted strings in a set order.
 * A helper moves the cursor only when it finds what it wants, and the first error is passed
 * straight up, so its byte position is where the reading stopped.
 */
#include "tests/support/shortcut_script_reader.h"

namespace {

// The characters PowerShell takes for a single quote, as UTF-8.
constexpr std::string_view singleQuotes[] = {
    "'",
    "\xE2\x80\x98",  // U+2018
    "\xE2\x80\x99",  // U+2019
    "\xE2\x80\x9A",  // U+201A
    "\xE2\x80\x9B",  // U+201B
};

// The byte length of the single quote that starts `text`; 0 when none does.
std::size_t quoteAt(std::string_view text) {
  // The result is 1 for the ASCII quote and 3 for the others, so callers can step over a quote by
  // adding it.
  for (std::string_view quote : singleQuotes)
    if (text.starts_with(quote)) return quote.size();
  return 0;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// PowerShell compares variable names, enum names and extensions without
// regard to case.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool nameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// at stays within 0 and text.size(), which rest() relies on: substr throws for a start beyond the
// end, while a start at the end gives an empty view.
struct Reader {
  std::string_view text;
  std::size_t at = 0;
  std::string_view rest() const { return text.substr(at); }
};

[[nodiscard]] Error unexpected(const Reader& r, std::string_view wanted) {
  if (r.at >= r.text.size())
    return errorf("shortcut script: expected %s at byte %d, found the end", {wanted, static_cast<long long>(r.at)});
  return errorf("shortcut script: expected %s at byte %d, found \"%.40s\"",
                {wanted, static_cast<long long>(r.at), r.rest()});
}

// The match is exact, in case and blanks too, unlike that of variable names.
[[nodiscard]] MaybeError literal(Reader& r, std::string_view text) {
  if (!r.rest().starts_with(text)) {
    std::string wanted = "\"";
    wanted += text;
    wanted += '"';
    return unexpected(r, wanted);
  }
  r.at += text.size();
  return {};
}

// "$name" as an assignment's target. $ws holds the shell object for later
// statements, and $null, $true and $false are constants: a script that
// assigns them does something else than it seems to.
[[nodiscard]] MaybeError assignedVariable(Reader& r, std::string& name) {
  std::size_t start = r.at;
  std::size_t end = start + 1;
  if (!r.rest().starts_with('$')) return unexpected(r, "a variable");
  while (end < r.text.size() && nameCharacter(r.text[end])) ++end;
  if (end == start + 1) return unexpected(r, "a variable");
  name = r.text.substr(start + 1, end - start - 1);
  // The cursor has not moved yet, so the error points at the "$" of the reserved name.
  for (std::string_view reserved : {"ws", "null", "true", "false"})
    if (sameIgnoringCase(name, reserved)) return unexpected(r, "a variable of its own");
  r.at = end;
  return {};
}

// "$name" where it must be the variable `expected`.
[[nodiscard]] MaybeError usedVariable(Reader& r, const std::string& expected) {
  // The whole name is read before it is compared, so "$start2" does not pass for "$start" followed
  // by other text.
  std::size_t end = r.at + 1;
  if (r.rest().starts_with('$'))
    while (end < r.text.size() && nameCharacter(r.text[end])) ++end;
  // The test for "$" has to come first: at the end of the text, substr from r.at + 1 would throw.
  if (!r.rest().starts_with('$') || !sameIgnoringCase(r.text.substr(r.at + 1, end - r.at - 1), expected)) {
    std::string wanted = "\"$";
    wanted += expected;
    wanted += '"';
    return unexpected(r, wanted);
  }
  r.at = end;
  return {};
}

[[nodiscard]] MaybeError quoted(Reader& r, std::string& value) {
  std::size_t length = 0;
  if (auto failed = readQuotedString(r.rest(), value, length))
    return errorf("shortcut script at byte %d: %w", {static_cast<long long>(r.at), *failed});
  r.at += length;
  return {};
}

// The known folder a GetFolderPath argument names.
[[nodiscard]] MaybeError knownFolderName(const std::string& given, std::string& folder) {
  for (std::string_view known : {"Programs", "Desktop"}) {
    if (sameIgnoringCase(given, known)) {
      // Stores the spelling of the list, not the given one: 'desktop' comes out as "Desktop", so
      // callers can compare folders exactly.
      folder = known;
      return {};
    }
  }
  return errorf("shortcut script: unknown folder '%s'", {given});
}

// A shortcut's file name: one path element ending in ".lnk" (CreateShortcut
// refuses any other ending).
[[nodiscard]] MaybeError linkName(const std::string& name) {
  // Separators and colons are refused below, so the name cannot lead out of the folder it is
  // joined to. The cast to unsigned char keeps the bytes of non-ASCII characters from counting as
  // control characters where char is signed. A bare ".lnk" has size 4 and is refused.
  bool plain = !name.empty() && name != "." && name != "..";
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      plain = false;
  if (!plain || name.size() <= 4 || !sameIgnoringCase(std::string_view(name).substr(name.size() - 4), ".lnk"))
    return errorf("shortcut script: '%s' is not a shortcut file name", {name});
  return {};
}

// One shortcut: its folder, its path, the object, four properties, the save.
[[nodiscard]] MaybeError shortcut(Reader& r, ScriptShortcut& out) {
  // The three names tie the statements together: the path must be built from the folder variable
  // just set, the object from that path variable, and the properties and the save must use that
  // object.
  std::string folderVariable, pathVariable, linkVariable, given;
  if (auto failed = assignedVariable(r, folderVariable)) return failed;
  if (auto failed = literal(r, "=[Environment]::GetFolderPath(")) return failed;
  if (auto failed = quoted(r, given)) return failed;
  if (auto failed = knownFolderName(given, out.folder)) return failed;
  if (auto failed = literal(r, ");")) return failed;

  if (auto failed = assignedVariable(r, pathVariable)) return failed;
  if (auto failed = literal(r, "=Join-Path ")) return failed;
  if (auto failed = usedVariable(r, folderVariable)) return failed;
  if (auto failed = literal(r, " ")) return failed;
  if (auto failed = quoted(r, out.name)) return failed;
  if (auto failed = linkName(out.name)) return failed;
  if (auto failed = literal(r, ";")) return failed;

  if (auto failed = assignedVariable(r, linkVariable)) return failed;
  if (auto failed = literal(r, "=$ws.CreateShortcut(")) return failed;
  if (auto failed = usedVariable(r, pathVariable)) return failed;
  if (auto failed = literal(r, ");")) return failed;

  // The order is part of the shape: the same four properties in another order are refused.
  const std::pair<const char*, std::string*> properties[] = {
      {".TargetPath=", &out.targetPath},
      {".WorkingDirectory=", &out.workingDirectory},
      {".Description=", &out.description},
      {".IconLocation=", &out.iconLocation},
  };
  for (const auto& [property, value] : properties) {
    if (auto failed = usedVariable(r, linkVariable)) return failed;
    if (auto failed = literal(r, property)) return failed;
    if (auto failed = quoted(r, *value)) return failed;
    if (auto failed = literal(r, ";")) return failed;
  }
  if (auto failed = usedVariable(r, linkVariable)) return failed;
  return literal(r, ".Save();");
}

}  // namespace

[[nodiscard]] MaybeError readQuotedString(std::string_view text, std::string& value, std::size_t& length) {
  std::size_t at = quoteAt(text);
  if (at == 0) return errorf("expected a single-quoted string, found \"%.40s\"", {text});
  // Collected apart from value, so an unterminated string leaves the caller's value and length as
  // they were.
  std::string content;
  while (at < text.size()) {
    std::size_t quote = quoteAt(text.substr(at));
    if (quote == 0) {
      content += text[at++];
      continue;
    }
    // What follows the quote decides. In 'a''b'rest the quote at byte 2 has another behind it, so
    // one quote is added and reading goes on at byte 4; the quote at byte 5 is followed by "r", so
    // the string ends with length 6.
    std::size_t next = quoteAt(text.substr(at + quote));
    if (next == 0) {
      value = std::move(content);
      length = at + quote;
      return {};
    }
    // A doubled quote stands for the second of the two.
    content.append(text.substr(at + quote, next));
    at += quote + next;
  }
  return errorf("unterminated single-quoted string \"%.40s\"", {text});
}

[[nodiscard]] MaybeError scriptArgument(const std::vector<std::string>& arguments, std::string& script) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!sameIgnoringCase(arguments[i], "-Command")) continue;
    // PowerShell would join several arguments after -Command with blanks,
    // which could hide a quoting fault in the command line.
    if (i + 2 != arguments.size())
      return errorf("-Command must be followed by exactly one argument, the script; found %d",
                    {static_cast<long long>(arguments.size() - i - 1)});
    script = arguments[i + 1];
    return {};
  }
  return errorf("no -Command argument");
}

[[nodiscard]] MaybeError readShortcutScript(std::string_view script, std::vector<ScriptShortcut>& out) {
  out.clear();
  Reader r{script};
  if (auto failed = literal(r, "$ErrorActionPreference='Stop';$ws=New-Object -ComObject WScript.Shell;")) return failed;
  // Shortcuts gather here first, so an error in the second one does not leave the first in out.
  std::vector<ScriptShortcut> shortcuts;
  // Anything left over, even one blank, is taken for the start of another shortcut and refused
  // there.
  while (r.at < script.size()) {
    ScriptShortcut one;
    if (auto failed = shortcut(r, one)) return failed;
    shortcuts.push_back(std::move(one));
  }
  if (shortcuts.empty()) return errorf("shortcut script: it saves no shortcut");
  out = std::move(shortcuts);
  return {};
}
