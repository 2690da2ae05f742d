#!/usr/bin/env python3
"""The installer's import table holds KnownDLLs only, and its declaration of
DPI awareness.

Windows loads a DLL named in the import table before any of the program's
code runs, so SetDefaultDllDirectories cannot help there: a DLL that is not
a KnownDLL would be looked for beside the executable first, and an installer
started from a Downloads folder would load whatever was planted there. The
KnownDLLs always come from the system directory.

Usage: import_table_test.py SETUP.EXE CONTROL.EXE [OBJDUMP]
  SETUP.EXE    the built installer
  CONTROL.EXE  a program of the build that imports a DLL outside the list
               (the check must reject it, or it proves nothing)
  OBJDUMP      a PE objdump whose listing must agree with this parser
"""

import re
import struct
import subprocess
import sys
import unittest

# Of the KnownDLLs of Windows 10 and 11, the ones the installer needs:
# the window and its painting, the kernel, and the C runtime. Others (for
# instance shell32, ole32, advapi32) are KnownDLLs too, but an import of
# one should be a decision, so it has to be added here.
ALLOWED = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"}

IMPORT_DIRECTORY = 1
DELAY_IMPORT_DIRECTORY = 13


class PeError(Exception):
    pass


def read_c_string(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("ascii")


def imported_dlls(path):
    """The DLL names of the import and the delay-import directories."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        raise PeError(f"{path}: no MZ header")
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError(f"{path}: no PE signature")
    _machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    if magic == 0x10B:
        directories = optional + 96
    elif magic == 0x20B:
        directories = optional + 112
    else:
        raise PeError(f"{path}: unknown optional header {magic:#x}")
    section_table = optional + optional_size
    sections_list = []
    for i in range(sections):
        base = section_table + 40 * i
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, base + 8)
        sections_list.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset_of(rva):
        for address, size, raw in sections_list:
            if address <= rva < address + size:
                return raw + rva - address
        raise PeError(f"{path}: RVA {rva:#x} in no section")

    def directory(index):
        return struct.unpack_from("<II", data, directories + 8 * index)

    dlls = {"import": [], "delay": []}
    rva, size = directory(IMPORT_DIRECTORY)
    if rva:
        at = offset_of(rva)
        while True:
            original_thunk, _, _, name, first_thunk = struct.unpack_from("<IIIII", data, at)
            if not (original_thunk or name or first_thunk):
                break
            dlls["import"].append(read_c_string(data, offset_of(name)))
            at += 20
    rva, size = directory(DELAY_IMPORT_DIRECTORY)
    if rva:
        at = offset_of(rva)
        while True:
            fields = struct.unpack_from("<8I", data, at)
            if not any(fields):
                break
            dlls["delay"].append(read_c_string(data, offset_of(fields[1])))
            at += 32
    return dlls


def outside_allowed(dlls):
    return sorted({name for kind in dlls.values() for name in kind if name.lower() not in ALLOWED})


def objdump_dlls(objdump, path):
    listing = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return sorted(line.split("DLL Name:")[1].strip() for line in listing.splitlines() if "DLL Name:" in line)


def objdump_functions(objdump, path):
    """{DLL name in lower case: the names of the functions imported from it},
    as objdump -p lists them under each "DLL Name:": "vma  hint  name"
    (binutils 2.40, Debian 12) or "vma  ordinal-or-<none>  hint  name"
    (2.44, Debian 13)."""
    listing = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    functions, dll = {}, None
    for line in listing.splitlines():
        if "DLL Name:" in line:
            dll = line.split("DLL Name:")[1].strip().lower()
            functions[dll] = []
        elif dll and re.match(r"^\s+[0-9a-f]+\s+(?:(?:<none>|\d+)\s+)?[0-9a-f]+\s+\S+$", line):
            functions[dll].append(line.split()[-1])
        elif not line.strip():
            dll = None
    return functions


SETUP = CONTROL = OBJDUMP = None


class ImportTable(unittest.TestCase):
    def test_the_installer_imports_only_the_known_dlls_allowed(self):
        dlls = imported_dlls(SETUP)
        print(f"{SETUP}: imports {dlls['import']}, delay-loads {dlls['delay']}")
        self.assertTrue(dlls["import"], "no import table found: the parser must be wrong")
        self.assertEqual(outside_allowed(dlls), [], "imports outside the KnownDLLs allowed")

    def test_the_check_rejects_a_program_that_imports_another_dll(self):
        control_dlls = imported_dlls(CONTROL)
        print(f"{CONTROL}: imports {control_dlls['import']}")
        self.assertTrue(outside_allowed(control_dlls), f"the control {CONTROL} passed the check: the check cannot fail")

    def test_the_installer_declares_itself_dpi_aware(self):
        # Without it Windows stretches the window, blurred, on every display
        # scaled above 100 %. Wine makes every process DPI-aware whether it
        # asks or not, so no run under Wine can tell; what is left to see
        # here is that the call is made (docs/real-windows.md, the 150 % row).
        if not OBJDUMP:
            self.skipTest("no objdump given")
        self.assertIn("SetProcessDPIAware", objdump_functions(OBJDUMP, SETUP).get("user32.dll", []))
        control = objdump_functions(OBJDUMP, CONTROL)
        self.assertTrue(any(control.values()), "objdump listed no function of the control: the reading is wrong")
        self.assertNotIn("SetProcessDPIAware", control.get("user32.dll", []), "the check cannot fail")

    def test_the_parser_agrees_with_objdump(self):
        if not OBJDUMP:
            self.skipTest("no objdump given")
        for path in (SETUP, CONTROL):
            parsed = imported_dlls(path)
            self.assertEqual(objdump_dlls(OBJDUMP, path), sorted(parsed["import"] + parsed["delay"]), path)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    SETUP, CONTROL = sys.argv[1], sys.argv[2]
    OBJDUMP = sys.argv[3] if len(sys.argv) == 4 else None
    unittest.main(argv=sys.argv[:1])
