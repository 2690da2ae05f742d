#!/usr/bin/env python3
"""Checks that the product's libraries define nothing outside `namespace
trevalo`: every external symbol they define is the program's own (in the
namespace), or the C++ library's (a template of std or __gnu_cxx made for
our types). A C name or a C++ name in the global namespace is reported.

  namespace_check.py NM LIBRARY...   prints each such symbol; exits 1 if any
"""

import re
import subprocess
import sys

NAMESPACE = "trevalo"
# The C++ library's own namespaces, which our code instantiates templates of.
LIBRARY_NAMESPACES = ("std", "__gnu_cxx")
# <substitution> abbreviations that stand for std:: (St) and its classes.
STD_ABBREVIATIONS = ("St", "Sa", "Sb", "Ss", "Si", "So", "Sd")
# Special names that name the entity they belong to after their prefix:
# vtable, typeinfo and its name, guard variable of a local static.
SPECIAL_PREFIXES = ("TV", "TI", "TS", "GV")


def outside(symbol):
    """True if `symbol`, a defined external symbol, names an entity that is
    neither in the namespace nor the C++ library's."""
    # i686 puts an underscore before every C and C++ name.
    if symbol.startswith("__Z"):
        symbol = symbol[1:]
    if not symbol.startswith("_Z"):
        return True
    rest = symbol[2:]
    while True:
        if rest[:2] in SPECIAL_PREFIXES:
            rest = rest[2:]
        elif rest.startswith("Z"):  # a local entity: its function comes first
            rest = rest[1:]
        else:
            break
    if rest.startswith("N"):
        rest = rest[1:]
        rest = rest.lstrip("KVrRO")  # qualifiers of a member function
    if rest[:2] in STD_ABBREVIATIONS:
        return False
    match = re.match(r"(\d+)", rest)
    if not match:
        return True  # an operator or another unqualified special name
    length = int(match.group(1))
    name = rest[len(match.group(1)):len(match.group(1)) + length]
    return name not in (NAMESPACE,) + LIBRARY_NAMESPACES


def defined_symbols(nm, library):
    """The external symbols `library` defines, as nm lists them."""
    listing = subprocess.run([nm, "--defined-only", "--extern-only", "-P", library],
                             check=True, capture_output=True, text=True).stdout
    symbols = []
    for line in listing.splitlines():
        fields = line.split()
        # Archive members come as "library[member]:" lines of their own.
        if len(fields) >= 2 and len(fields[1]) == 1 and not line.endswith(":"):
            # MinGW's references to data in other objects, not definitions.
            if not fields[0].startswith(".refptr."):
                symbols.append(fields[0])
    return symbols


def violations(nm, libraries):
    return [(library, symbol) for library in libraries
            for symbol in defined_symbols(nm, library) if outside(symbol)]


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        found = violations(argv[1], argv[2:])
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"namespace_check: {getattr(error, 'stderr', None) or error}", file=sys.stderr)
        return 2
    for library, symbol in found:
        print(f"{library}: {symbol} is outside namespace {NAMESPACE}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
