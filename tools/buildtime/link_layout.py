#!/usr/bin/env python3
"""Writes the 32-bit installer's linker script: the linker's own default
script (from `LD --verbose`) with two sections folded away.

Every section of a PE file takes whole 512-byte blocks of the file, so a
section of a few bytes costs a block; the shipped installer had two such:
- .eh_frame (2.5 KiB): the C run-time's DWARF unwind tables. Nothing in the
  installer unwinds (it is built without exceptions and links no unwinder);
  crtbegin.o registers the tables only with a libgcc DLL already loaded, so
  its own and crtend.o's entries (the table's head and its terminator) stay,
  at the end of .rdata, as a valid table of their own. The rest is dropped.
- .CRT (48 bytes): the run-time's start-up and exit tables, which go at the
  end of .data, with the same start and end symbols. Binutils 2.44 and
  later place the tables at the end of .rdata themselves (Debian 13); there
  the script's own place stays.
.tls stays a section of its own: section-relative TLS references need its
start at the start of a section.

Usage: link_layout.py LD OUTPUT
The script is written only when every place it edits is where this
expects it; otherwise it says so on standard error and exits 1, and the
build links with the default layout.
"""

import re
import subprocess
import sys


class LayoutError(Exception):
    pass


def default_script(ld):
    listing = subprocess.run([ld, "--verbose"], check=True, capture_output=True, text=True).stdout
    parts = re.split(r"^=+$\n", listing, flags=re.M)
    if len(parts) != 3:
        raise LayoutError(f"{ld} --verbose printed no default script between two lines of '='")
    return parts[1]


def output_section(script, name):
    """The span of the output section statement NAME, from its name to its
    closing brace (the statements of this script nest no braces)."""
    match = re.search(r"^  " + re.escape(name) + r" BLOCK\(__section_alignment__\) :\s*\{(.*?)^  \}\n",
                      script, flags=re.M | re.S)
    if match is None:
        raise LayoutError(f"no output section {name} in the default script")
    return match


def replace_once(script, old, new):
    if script.count(old) != 1:
        raise LayoutError(f"'{old.strip()}' is not in the default script exactly once")
    return script.replace(old, new)


def has_section(script, name):
    return re.search(r"^  " + re.escape(name) + r" BLOCK\(", script, flags=re.M) is not None


def remove_section(script, name):
    """The script without the output section statement NAME, and that
    statement's contents."""
    found = output_section(script, name)
    return script[:found.start()] + script[found.end():], found.group(1)


def edit_section(script, name, old, new):
    """OLD, once inside the output section statement NAME, made NEW."""
    statement = output_section(script, name).group(0)
    return replace_once(script, statement, replace_once(statement, old, new))


# The run-time's start-up and exit tables: C and C++ initialisation, TLS
# callbacks, pre-termination, termination, TLS dynamic initialisers.
CRT_TABLES = ("XC", "XI", "XL", "XP", "XT", "XD")


def crt_table_section(script, table):
    """The output section (.data or .rdata) whose statement holds the
    run-time's table .CRT$TABLE exactly once, where the script has it there."""
    statement = "KEEP (*(SORT(.CRT$" + table + "*)))"
    if script.count(statement) != 1:
        return None
    for name in (".data", ".rdata"):
        if has_section(script, name) and statement in output_section(script, name).group(1):
            return name
    return None


def fold(script):
    if "OUTPUT_FORMAT(pei-i386)" not in script:
        raise LayoutError("the default script is not for 32-bit PE executables")

    script, unwind = remove_section(script, ".eh_frame")
    if unwind.strip() != "KEEP(*(.eh_frame*))":
        raise LayoutError(".eh_frame holds more than the unwind tables")
    script = edit_section(script, ".rdata", "*(SORT(.rdata$*))\n",
                          "*(SORT(.rdata$*))\n"
                          "    /* The unwind table's head and terminator alone. */\n"
                          "    KEEP (*crtbegin.o(.eh_frame*))\n"
                          "    KEEP (*crtend.o(.eh_frame*))\n")
    script = replace_once(script, "  /DISCARD/ :\n  {\n", "  /DISCARD/ :\n  {\n    *(.eh_frame*)\n")

    if has_section(script, ".CRT"):
        script, tables = remove_section(script, ".CRT")
        script = edit_section(script, ".data", "    __data_end__ = . ;\n",
                              "    /* The run-time's start-up and exit tables. */" + tables.rstrip() +
                              # Named by no statement, these went last into .CRT by their name.
                              "\n    KEEP (*(SORT(.CRT$XD*)))  /* TLS dynamic initializers */"
                              "\n    __data_end__ = . ;\n")
    for table in CRT_TABLES:
        if crt_table_section(script, table) is None:
            raise LayoutError(f"the run-time's table .CRT${table} is not in .data or .rdata once")
    return script


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ld, output = sys.argv[1:]
    try:
        script = fold(default_script(ld))
    except (LayoutError, OSError, subprocess.CalledProcessError) as error:
        print(f"link_layout.py: {error}", file=sys.stderr)
        return 1
    with open(output, "w", encoding="ascii") as f:
        f.write(script)
    return 0


if __name__ == "__main__":
    sys.exit(main())
