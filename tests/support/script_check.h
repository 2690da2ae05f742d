// A checker for the shortcut script as PowerShell will read it: it splits
// the script into code and single-quoted string literals by PowerShell's
// own rules and compares the result with the fixed code the installer
// writes, each path standing as one literal. Used by the table test and by
// the fuzzer, so a path that could end its literal and run the rest of
// itself as code is caught however it is spelt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One piece of a script: code as written, or a literal's value.
struct ScriptPiece {
  bool literal = false;
  std::wstring text;

  bool operator==(const ScriptPiece&) const = default;
};

// Splits script (the UTF-16 that PowerShell receives) into code and
// single-quoted literals. A literal opens at any single-quote character
// (' and U+2018 to U+201B); inside it, two single-quote characters in a row
// stand for the second one, and any other single-quote character closes it.
// Nothing else is special inside. Adjacent code is one piece. Returns false
// when a literal is still open at the end.
bool splitSingleQuoted(std::wstring_view script, std::vector<ScriptPiece>& pieces);

// Empty when `script` is exactly the shortcut script for the three paths:
// the installer's fixed code and literals, and each path, wherever it is
// used, as one literal whose value is the path as PowerShell receives it.
// Otherwise a description of the first difference.
std::string checkShortcutScript(std::string_view script, std::string_view executable, std::string_view directory,
                                std::string_view icon, bool desktop);
