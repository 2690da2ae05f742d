#include "tests/support/script_check.h"

#include "core/text.h"
#include "tests/support/install_oracle.h"

using namespace trevalo;

namespace {

bool isSingleQuote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// The UTF-16 units PowerShell receives for text (the program hands every
// string to Windows through ptr). False when text cannot be passed at all.
bool received(std::string_view text, std::wstring& units) {
  auto wide = ptr(text);
  if (!wide) return false;
  units.clear();
  for (std::size_t i = 0; wide[i] != 0; ++i) units += wide[i];
  return true;
}

std::string show(const ScriptPiece& piece) {
  std::string text = fromUtf16(piece.text.c_str());
  return (piece.literal ? "literal [" : "code [") + text + "]";
}

void addCode(std::vector<ScriptPiece>& pieces, std::wstring_view code) {
  if (code.empty()) return;
  if (!pieces.empty() && !pieces.back().literal) {
    pieces.back().text.append(code);
    return;
  }
  pieces.push_back({false, std::wstring(code)});
}

void addLiteral(std::vector<ScriptPiece>& pieces, std::wstring_view value) {
  pieces.push_back({true, std::wstring(value)});
}

// The pieces the installer's script must consist of: its fixed code and
// literals, spelt out here on their own, with the three paths between.
std::vector<ScriptPiece> expectedPieces(const std::wstring& executable, const std::wstring& directory,
                                        const std::wstring& icon, bool desktop) {
  const std::wstring link = ptr(expectedShortcutName()).get();
  const std::wstring description = ptr(expectedShortcutDescription()).get();
  std::vector<ScriptPiece> pieces;
  // One shortcut: its folder's name, the variables for the folder and the
  // .lnk path, and the shortcut object's variable.
  auto shortcut = [&](const wchar_t* folder, std::wstring folderVar, std::wstring pathVar, std::wstring o) {
    addCode(pieces, L"$" + folderVar + L"=[Environment]::GetFolderPath(");
    addLiteral(pieces, folder);
    addCode(pieces, L");$" + pathVar + L"=Join-Path $" + folderVar + L" ");
    addLiteral(pieces, link);
    addCode(pieces, L";$" + o + L"=$ws.CreateShortcut($" + pathVar + L");$" + o + L".TargetPath=");
    addLiteral(pieces, executable);
    addCode(pieces, L";$" + o + L".WorkingDirectory=");
    addLiteral(pieces, directory);
    addCode(pieces, L";$" + o + L".Description=");
    addLiteral(pieces, description);
    addCode(pieces, L";$" + o + L".IconLocation=");
    addLiteral(pieces, icon);
    addCode(pieces, L";$" + o + L".Save();");
  };
  addCode(pieces, L"$ErrorActionPreference=");
  addLiteral(pieces, L"Stop");
  addCode(pieces, L";$ws=New-Object -ComObject WScript.Shell;");
  shortcut(L"Programs", L"programs", L"start", L"s");
  if (desktop) shortcut(L"Desktop", L"desk", L"dp", L"d");
  return pieces;
}

}  // namespace

bool splitSingleQuoted(std::wstring_view script, std::vector<ScriptPiece>& pieces) {
  pieces.clear();
  std::size_t at = 0;
  std::size_t codeStart = 0;
  while (at < script.size()) {
    if (!isSingleQuote(script[at])) {
      ++at;
      continue;
    }
    addCode(pieces, script.substr(codeStart, at - codeStart));
    ++at;
    std::wstring value;
    bool closed = false;
    while (at < script.size()) {
      wchar_t c = script[at++];
      if (isSingleQuote(c)) {
        if (at < script.size() && isSingleQuote(script[at])) {
          value += script[at++];
          continue;
        }
        closed = true;
        break;
      }
      value += c;
    }
    if (!closed) return false;
    addLiteral(pieces, value);
    codeStart = at;
  }
  addCode(pieces, script.substr(codeStart));
  return true;
}

std::string checkShortcutScript(std::string_view script, std::string_view executable, std::string_view directory,
                                std::string_view icon, bool desktop) {
  std::wstring scriptUnits, executableUnits, directoryUnits, iconUnits;
  if (!received(script, scriptUnits)) return "the script holds a NUL byte";
  if (!received(executable, executableUnits) || !received(directory, directoryUnits) || !received(icon, iconUnits))
    return "a path holds a NUL byte";

  std::vector<ScriptPiece> found;
  if (!splitSingleQuoted(scriptUnits, found)) return "a literal is still open at the end of the script";
  std::vector<ScriptPiece> expected = expectedPieces(executableUnits, directoryUnits, iconUnits, desktop);
  for (std::size_t i = 0; i < expected.size() && i < found.size(); ++i)
    if (!(found[i] == expected[i]))
      return "piece " + std::to_string(i) + ": expected " + show(expected[i]) + ", found " + show(found[i]);
  if (found.size() != expected.size())
    return "expected " + std::to_string(expected.size()) + " pieces, found " + std::to_string(found.size());
  return "";
}
