#!/usr/bin/env python3
"""tools/buildtime/icon_group.py: the installer's icon group from an icon file, and
the refusal of icon files that cannot be it; and the committed icon set is
what tools/buildtime/make_icons.py makes."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "buildtime"))
import icon_group  # noqa: E402
import make_icons  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)
TOOL = os.path.join(ROOT, "tools", "buildtime", "icon_group.py")


def solid_png(size, colour=(200, 40, 40, 255)):
    return make_icons.encode_png([[colour] * size for _ in range(size)])


def icon_file(images):
    return make_icons.encode_ico(images)


def good_images():
    return [(s, solid_png(s)) for s in SIZES]


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


class GroupFromGoodIcon(Fixture):
    def test_group_directory_and_images(self):
        images = good_images()
        ico = self.write("TREVALO.ico", icon_file(images))
        out = os.path.join(self.dir.name, "out")
        result = self.run_tool(ico, out)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(out, "group.bin"), "rb") as f:
            group = f.read()
        self.assertEqual(len(group), 6 + 14 * 7)
        self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 1, 7))
        for i, (size, png) in enumerate(images):
            w, h, colours, reserved, planes, bits, length, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            dim = 0 if size == 256 else size
            self.assertEqual((w, h, colours, reserved, planes, bits, length, ident),
                             (dim, dim, 0, 0, 0, 32, len(png), i + 1))
            with open(os.path.join(out, "image-%d.png" % (i + 1)), "rb") as f:
                self.assertEqual(f.read(), png)
        with open(os.path.join(out, "setup_icon.rc")) as f:
            rc = f.read().splitlines()
        self.assertIn("LANGUAGE 9, 1", rc)
        self.assertIn('1 14 "%s"' % os.path.join(os.path.abspath(out), "group.bin"), rc)
        for i in range(7):
            self.assertIn('%d 3 "%s"' % (i + 1, os.path.join(os.path.abspath(out), "image-%d.png" % (i + 1))), rc)

    def test_unchanged_output_is_not_rewritten(self):
        ico = self.write("TREVALO.ico", icon_file(good_images()))
        out = os.path.join(self.dir.name, "out")
        self.assertEqual(self.run_tool(ico, out).returncode, 0)
        group = os.path.join(out, "group.bin")
        os.utime(group, (1000000000, 1000000000))
        self.assertEqual(self.run_tool(ico, out).returncode, 0)
        self.assertEqual(os.stat(group).st_mtime, 1000000000)

    def test_committed_icon_passes(self):
        result = self.run_tool("--check", os.path.join(ROOT, "payload", "TREVALO.ico"))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_committed_icon_set_is_what_make_icons_makes(self):
        make_icons_tool = os.path.join(ROOT, "tools", "buildtime", "make_icons.py")
        result = subprocess.run([sys.executable, make_icons_tool, "--check"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class BadIconsAreRefused(Fixture):
    def check_refused(self, data, expected):
        ico = self.write("TREVALO.ico", data)
        for args in (("--check", ico), (ico, os.path.join(self.dir.name, "out"))):
            result = self.run_tool(*args)
            self.assertEqual(result.returncode, 1)
            self.assertIn(expected, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "out", "setup_icon.rc")))

    def test_table(self):
        images = good_images()
        palette_png = bytearray(images[0][1])
        palette_png[25] = 3  # colour type 3 in IHDR (the CRC no longer matters to the check)
        bmp = struct.pack("<IiiHH", 40, 16, 32, 1, 32) + bytes(40 - 16) + bytes(16 * 16 * 4)
        swapped = images[:]
        swapped[1], swapped[2] = swapped[2], swapped[1]
        cases = [
            ("six images", icon_file(images[:6]), "holds 6 images; the installer needs 7"),
            ("eight images", icon_file(images + [(16, images[0][1])]), "holds 8 images"),
            ("a BMP image", icon_file([(16, bmp)] + images[1:]), "image 1: is not a PNG image"),
            ("palette PNG", icon_file([(16, bytes(palette_png))] + images[1:]), "image 1: PNG is not 8-bit RGBA"),
            ("sizes out of order", icon_file(swapped), "image 2: directory says 32x32, expected 24x24"),
            ("PNG of another size", icon_file([(16, solid_png(17))] + images[1:]), "image 1: PNG is 17x17"),
            ("cut short", icon_file(images)[:-10], "image 7: lies outside the file"),
            ("not an icon", b"GIF89a" + bytes(100), "not an icon file"),
            ("empty", b"", "too short for an icon file"),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.check_refused(data, expected)

    def test_missing_file(self):
        result = self.run_tool("--check", os.path.join(self.dir.name, "nothing.ico"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot read", result.stderr)


def exit_with(result):
    """Exit code for CTest: 77 ("Not Run") when a test skipped and none failed."""
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped else 0)


if __name__ == "__main__":
    exit_with(unittest.main(exit=False).result)
