// Windows command lines: a child gets one string, and the C runtime of the
// child splits it back into arguments. Quoting here is the inverse of that
// split, so every argument arrives exactly as given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trevalo {

// One argument quoted for the C runtime's split. Left as it is when it is not
// empty and holds no blank, tab, line feed, vertical tab or double quote;
// otherwise put in double quotes, with every double quote escaped by a
// backslash and the backslashes just before a double quote (or before the
// closing quote) doubled. Other backslashes stay single.
std::string quoteArgument(std::string_view argument);

// The program name as the first element of a command line. The C runtime
// reads that element without backslash escapes (up to the next double quote
// when it starts with one, else up to a blank or tab), so the name is only
// put in double quotes when it is empty or holds a blank or tab. A name with
// a double quote cannot be represented; Windows paths never hold one.
std::string quoteProgramName(std::string_view program);

// The whole command line: the program name, then each argument, one blank
// between them.
std::string buildCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace trevalo
