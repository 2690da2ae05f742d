// Where a child program is looked for: the directories of PATH with the
// extensions of PATHEXT, never the current directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trevalo {

// The paths to try, in order, for `program`:
//  - a name with a directory part (a separator or a drive colon) is used
//    unchanged, the only candidate;
//  - otherwise each absolute directory of `pathList` (";"-separated, double
//    quotes around an entry removed) in order, joined with the name as it is
//    when it has an extension, or else with the name plus each extension of
//    `pathExtList` in order (".COM;.EXE;.BAT;.CMD" when that is empty).
// Empty, "." and other relative entries of PATH (and a drive-relative "\x")
// would resolve against the current directory, so they are skipped.
std::vector<std::string> programCandidates(std::string_view program, std::string_view pathList,
                                           std::string_view pathExtList);

}  // namespace trevalo
