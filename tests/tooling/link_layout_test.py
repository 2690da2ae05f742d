#!/usr/bin/env python3
"""The 32-bit installer's folded layout (tools/buildtime/link_layout.py): made from
this toolchain's script, refused for a script it does not know, and what
the linked executable holds.

Usage: link_layout_test.py LD OBJDUMP SETUP.EXE SETUP.MAP
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "buildtime"))
import link_layout  # noqa: E402

LD = OBJDUMP = SETUP = MAP = None


def section_names(path):
    listing = subprocess.run([OBJDUMP, "-h", path], check=True, capture_output=True, text=True).stdout
    return [m.group(1) for m in re.finditer(r"^\s*\d+\s+(\S+)\s+[0-9a-f]{8}\s", listing, flags=re.M)]


def map_input_sections(path, name):
    """(output section, input file) of every input section NAME that a link
    map places (the sections it discarded are listed before the layout)."""
    found = []
    output = None
    with open(path, encoding="utf-8", errors="replace") as f:
        layout = f.read().split("\nLinker script and memory map\n", 1)
    if len(layout) != 2:
        raise AssertionError(f"{path}: no memory map")
    for line in layout[1].splitlines():
        heading = re.match(r"^(\.\S+|/DISCARD/)", line)
        if heading:
            output = heading.group(1)
        item = re.match(r"^ " + re.escape(name) + r"\S*\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", line)
        if item and int(item.group(1), 16) > 0:
            found.append((output, item.group(2)))
    return found


def archive_members(path):
    """The archive members a link map says were pulled in."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    head = text.split("\nDiscarded input sections", 1)[0]
    return re.findall(r"^(\S+\.a)\((\S+)\)$", head, flags=re.M)


class Fold(unittest.TestCase):
    def setUp(self):
        self.default = link_layout.default_script(LD)

    def test_this_toolchains_script_is_folded(self):
        folded = link_layout.fold(self.default)
        self.assertNotIn("  .eh_frame BLOCK", folded)
        self.assertNotIn("  .CRT BLOCK", folded)
        self.assertIn("  .tls BLOCK", folded)
        rdata = link_layout.output_section(folded, ".rdata").group(1)
        self.assertLess(rdata.index("*crtbegin.o(.eh_frame*)"), rdata.index("*crtend.o(.eh_frame*)"))
        # The pseudo-relocation list is found from the end of .rdata back, so
        # nothing may follow it there.
        self.assertLess(rdata.index("*crtend.o(.eh_frame*)"), rdata.index("__rt_psrelocs_start"))
        # The run-time's tables: moved to the end of .data where the linker
        # gives them a section of their own (binutils 2.40), left at the end
        # of .rdata where it puts them there itself (2.44).
        place = ".data" if "  .CRT BLOCK" in self.default else ".rdata"
        for table in link_layout.CRT_TABLES:
            self.assertEqual(link_layout.crt_table_section(folded, table), place, table)
        if place == ".data":
            data = link_layout.output_section(folded, ".data").group(1)
            self.assertLess(data.index(".CRT$XT"), data.index("__data_end__"))

    def test_a_script_it_does_not_know_is_refused(self):
        changes = {
            "another format": ("OUTPUT_FORMAT(pei-i386)", "OUTPUT_FORMAT(pei-x86-64)"),
            "no .eh_frame statement": ("  .eh_frame BLOCK", "  .eh_frames BLOCK"),
            ".eh_frame holds more": ("KEEP(*(.eh_frame*))", "KEEP(*(.eh_frame*)) *(.gcc_except_table)"),
            "a run-time table missing": ("KEEP (*(SORT(.CRT$XC*)))", "KEEP (*(SORT(.CRT$XQ*)))"),
            "no /DISCARD/": ("  /DISCARD/ :", "  /KEEP/ :"),
        }
        if "  .CRT BLOCK" in self.default:
            changes["the tables in a section it does not know"] = ("  .CRT BLOCK", "  .CRTX BLOCK")
            changes["no end of .data"] = ("__data_end__ = . ;", "__data_stop__ = . ;")
        else:
            changes["the tables outside .data and .rdata"] = ("    /* .CRT */\n", "  }\n  .CRTX BLOCK(__section_alignment__) :\n  {\n")
        for name, (old, new) in changes.items():
            with self.subTest(name):
                self.assertIn(old, self.default)
                with self.assertRaises(link_layout.LayoutError):
                    link_layout.fold(self.default.replace(old, new))

    def test_no_script_is_written_when_the_linker_cannot_be_asked(self):
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "layout.ld")
            run = subprocess.run([sys.executable, link_layout.__file__, os.path.join(folder, "no-ld"), output],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("link_layout.py:", run.stderr)
            self.assertFalse(os.path.exists(output))


class Executable(unittest.TestCase):
    def test_the_folded_sections_are_gone(self):
        names = section_names(SETUP)
        self.assertIn(".text", names)
        self.assertIn(".tls", names)
        self.assertNotIn(".eh_fram", names)
        self.assertNotIn(".CRT", names)

    def test_only_the_unwind_tables_head_and_terminator_stay_in_rdata(self):
        kept = map_input_sections(MAP, ".eh_frame")
        self.assertEqual([output for output, _ in kept], [".rdata", ".rdata"], kept)
        self.assertTrue(kept[0][1].endswith("crtbegin.o") and kept[1][1].endswith("crtend.o"), kept)

    def test_nothing_linked_would_read_the_dropped_tables(self):
        # An unwinder (libgcc_eh's unwind-*.o, which a throw brings in) would
        # unwind through tables that are no longer there.
        members = archive_members(MAP)
        self.assertTrue(any(archive.endswith("libstdc++.a") for archive, _ in members), "no members read from the map")
        unwinder = [m for m in members if m[0].endswith("libgcc_eh.a") and m[1].startswith("unwind")]
        self.assertEqual(unwinder, [])


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    LD, OBJDUMP, SETUP, MAP = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
