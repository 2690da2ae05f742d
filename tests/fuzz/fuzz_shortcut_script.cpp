// The shortcut script for arbitrary paths (the input cut at NUL bytes into
// executable, directory and icon; the last byte's low bit is the desktop
// option), read by the PowerShell literal checker: the fixed code and each
// path as one literal equal to it, whatever quotes, typographic quotes or
// broken UTF-8 the paths hold. The script also reaches powershell.exe
// unchanged as one argument of the command line.
#include <cstdint>

#include "core/command_line.h"
#include "core/text.h"
#include "engine/shortcut_script.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/command_line_oracle.h"
#include "tests/support/script_check.h"

using namespace trevalo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields = nulSeparatedFields(inputText(data, size));
  fields.resize(3);
  bool desktop = size > 0 && (data[size - 1] & 1) != 0;

  std::string script = shortcutScript(fields[0], fields[1], fields[2], desktop);
  std::string problem = checkShortcutScript(script, fields[0], fields[1], fields[2], desktop);
  if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
  fuzzCheck(problem.empty(), "every path stays one literal and no other code appears");

  for (const std::string& path : fields) {
    std::vector<ScriptPiece> pieces;
    std::wstring quoted;
    auto wide = ptr(quoteScriptPath(path));
    for (std::size_t i = 0; wide[i] != 0; ++i) quoted += wide[i];
    fuzzCheck(splitSingleQuoted(quoted, pieces) && pieces.size() == 1 && pieces[0].literal,
              "a quoted path alone is one literal");
  }

  std::vector<std::string> arguments = shortcutArguments(script);
  std::vector<std::string> split = parseCommandLine(buildCommandLine("C:\\Windows\\powershell.exe", arguments));
  fuzzCheck(split.size() == arguments.size() + 1 && split.back() == script,
            "the script arrives as the last argument, unchanged");
  return 0;
}
