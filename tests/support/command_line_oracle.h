// The other half of command-line quoting, for the tests: a command line
// split back into arguments as the child's C runtime splits it, the oracle
// the quoting is checked against (natively, under Wine and by the fuzzers).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits a command line the way the C runtime of the child does (the rules
// of the Universal CRT): the first element without escapes as described at
// quoteProgramName; after it, arguments separated by blanks and tabs, double
// quotes grouping, 2n backslashes before a double quote giving n backslashes
// and a quote that groups, 2n+1 giving n backslashes and a literal quote, a
// pair of double quotes inside a quoted part giving one literal quote.
std::vector<std::string> parseCommandLine(std::string_view commandLine);
