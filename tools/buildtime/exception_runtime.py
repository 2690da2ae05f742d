#!/usr/bin/env python3
"""Which parts of the C++ exception run-time and of libgcc's unwinder a
link map says were linked, and what brought each in.

The installer is compiled without exceptions and defines the library's
throw points itself (app/no_exceptions.cpp), so none of these belongs in
it: one that is linked means the toolchain's library reached into them
from something the installer uses (GCC 14's out-of-line std::string
member did, through the library's prebuilt instantiation of it) and the
executable grows by about 100 KiB.

Usage: exception_runtime.py [--warn] MAP
Prints one line naming what was linked and exits 1 (0 with --warn, as the
build's own check after each link does); prints nothing and exits 0 when
none of it was.
"""

import re
import sys

# libgcc_eh.a is the unwinder (and emutls, which only it needs here);
# from the C++ library: the exception objects' run-time (eh_*), the
# terminate handler and demangler behind it, the throwing helpers, the
# exception classes, and the prebuilt instantiations (*-inst.o), compiled
# with exceptions.
UNWINDER_ARCHIVES = ("libgcc_eh.a",)
CXX_ARCHIVES = ("libstdc++.a", "libsupc++.a")
CXX_MEMBERS = re.compile(r"^(eh_.*|cp-demangle|vterminate|functexcept|nested_exception|.*stdexcept|.*-inst)\.o$")


def linked_members(text):
    """(archive, member, the file and symbol that brought it) for every
    archive member the map's first table lists."""
    head = text.split("\nDiscarded input sections", 1)[0]
    return [(m.group(1), m.group(2), m.group(3).strip())
            for m in re.finditer(r"^(\S+\.a)\((\S+)\)\n\s+(.*)$", head, flags=re.M)]


def exception_runtime(text):
    """The members of linked_members(TEXT) that are the exception run-time
    or the unwinder."""
    found = []
    for archive, member, why in linked_members(text):
        name = archive.rsplit("/", 1)[-1]
        if name in UNWINDER_ARCHIVES or (name in CXX_ARCHIVES and CXX_MEMBERS.match(member)):
            found.append((name, member, why))
    return found


def main():
    args = sys.argv[1:]
    warn = args[:1] == ["--warn"]
    if warn:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    with open(args[0], encoding="utf-8", errors="replace") as f:
        found = exception_runtime(f.read())
    if not found:
        return 0
    first = found[0]
    print(f"{'warning: ' if warn else ''}exception_runtime.py: {len(found)} members of the exception run-time or the unwinder are linked "
          f"({', '.join(f'{a}({m})' for a, m, _ in found)}); the first, {first[0]}({first[1]}), for {first[2]}")
    return 0 if warn else 1


if __name__ == "__main__":
    sys.exit(main())
