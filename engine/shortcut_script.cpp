/*
 * Builds the PowerShell text that saves the shortcuts through WScript.Shell, and the argument list
 * that carries it. Nothing is run here. Paths enter the script only through the quoting function,
 * and the finished script travels as one argument.
 */
#include "engine/shortcut_script.h"

namespace trevalo {

namespace {

// The characters PowerShell reads as a single quote, as UTF-8.
constexpr std::string_view singleQuotes[] = {
    "'",
    "\xE2\x80\x98",  // U+2018 left single quotation mark
    "\xE2\x80\x99",  // U+2019 right single quotation mark
    "\xE2\x80\x9A",  // U+201A single low-9 quotation mark
    "\xE2\x80\x9B",  // U+201B single high-reversed-9 quotation mark
};

}  // namespace

// Copies byte by byte, doubling each quote found: C:\O'B becomes 'C:\O''B'. In valid UTF-8 a
// multi-byte quote can match only at the start of a character, so no other character is split.
std::string quoteScriptPath(std::string_view path) {
  std::string out = "'";
  std::size_t at = 0;
  while (at < path.size()) {
    bool matched = false;
    for (std::string_view quote : singleQuotes) {
      // Near the end of the path substr returns fewer bytes, which simply compare unequal.
      if (path.substr(at, quote.size()) == quote) {
        out.append(quote);
        out.append(quote);
        at += quote.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += path[at++];
  }
  out += '\'';
  return out;
}

std::string shortcutScript(std::string_view executable, std::string_view directory, std::string_view icon,
                           bool desktop) {
  std::string target = quoteScriptPath(executable);
  std::string workingDirectory = quoteScriptPath(directory);
  std::string iconLocation = quoteScriptPath(icon);
  std::string script =
      "$ErrorActionPreference='Stop';$ws=New-Object -ComObject WScript.Shell;"
      "$programs=[Environment]::GetFolderPath('Programs');$start=Join-Path $programs 'TREVALO.lnk';"
      "$s=$ws.CreateShortcut($start);$s.TargetPath=" +
      target + ";$s.WorkingDirectory=" + workingDirectory +
      ";$s.Description='TREVALO — европейская рулетка';$s.IconLocation=" + iconLocation + ";$s.Save();";
  // This part reuses $ws from the first part, so it must come after it.
  if (desktop)
    script +=
        "$desk=[Environment]::GetFolderPath('Desktop');$dp=Join-Path $desk 'TREVALO.lnk';"
        "$d=$ws.CreateShortcut($dp);$d.TargetPath=" +
        target + ";$d.WorkingDirectory=" + workingDirectory +
        ";$d.Description='TREVALO — европейская рулетка';$d.IconLocation=" + iconLocation + ";$d.Save();";
  return script;
}

// PowerShell takes everything after -Command as script text, so the script must stay last and new
// switches go before it.
std::vector<std::string> shortcutArguments(const std::string& script) {
  return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-ExecutionPolicy", "Bypass", "-Command", script};
}

}  // namespace trevalo
