#!/usr/bin/env python3
"""One build folder, one payload after another (TREVALO_PAYLOAD_DIR).

    payload_switch_test.py SOURCE_DIR WORK_DIR TOOLCHAIN_FILE

Configures this tree once into WORK_DIR and builds TREVALO-Setup.exe there
with the demo payload, a vendor's folder, another vendor's folder whose
files are older than anything packed before, the demo again and the first
vendor's again; then that folder's files replaced by others with old times,
as an archive unpacks them. After every build the files the installer
carries (read back from its resources, tools/buildtime/payload_unpack.py)
must be exactly the payload asked for, and the configure step must have
said which it is. A build that cannot tell the replaced files must stop
and say so rather than carry the ones packed before.
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

SOURCE, WORK, TOOLCHAIN = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tools", "buildtime"))
import payload_unpack  # noqa: E402
from vendor_payload import AS_INVOKER, NAMES, make_folder, make_pe, vendor_icon  # noqa: E402

BUILD = os.path.join(WORK, "build")
SETUP = os.path.join(BUILD, "TREVALO-Setup.exe")
DEMO_LINE = "-- Payload: the demo application and uninstaller built here"
# 2001-01-01: older than anything this build has packed.
OLD = 978307200


def environment():
    """The caller's environment without signing settings or an epoch."""
    return {k: v for k, v in os.environ.items() if not k.startswith("TREVALO_SIGN_") and k != "SOURCE_DATE_EPOCH"}


def flat(text):
    return " ".join(text.split())


def vendor(name, seed, colour, when=None):
    """A vendor's folder of programs and an icon unlike the demo's and each
    other's; with WHEN, every file carries that time."""
    files = {
        "TREVALO.exe": make_pe(0x8664, size=200001 + seed, seed=seed),
        "Uninstall.exe": make_pe(0x14C, manifest=AS_INVOKER, size=50001 + seed, seed=seed + 1),
        "TREVALO.ico": vendor_icon(colour=colour),
    }
    folder = make_folder(os.path.join(WORK, name), files)
    if when is not None:
        for file_name in files:
            os.utime(os.path.join(folder, file_name), (when, when))
    return folder, files


def demo_files():
    files = {}
    for name in NAMES:
        with open(os.path.join(BUILD, "demo", name), "rb") as f:
            files[name] = f.read()
    return files


class OneBuildFolder(unittest.TestCase):
    def configure(self, payload_dir):
        result = subprocess.run(
            ["cmake", "-S", SOURCE, "-B", BUILD, "-G", "Ninja", "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN,
             "-DCMAKE_BUILD_TYPE=Release", "-DTREVALO_PAYLOAD_DIR=" + payload_dir],
            capture_output=True, text=True, env=environment())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout

    def build(self):
        return subprocess.run(["cmake", "--build", BUILD, "--target", "TREVALO-Setup", "-j", "2"],
                              capture_output=True, text=True, env=environment())

    def assert_carries(self, label, payload_dir, expected):
        """Configures PAYLOAD_DIR ("" for the demo), builds, and holds the
        installer to EXPECTED ({name: bytes}, or a function giving it once
        built)."""
        begun = time.monotonic()
        said = self.configure(payload_dir)
        line = DEMO_LINE if not payload_dir else "-- Payload: " + payload_dir
        self.assertIn(line, said.splitlines(), f"{label}: the configure step did not say which payload")
        built = self.build()
        self.assertEqual(built.returncode, 0, f"{label}: " + built.stdout + built.stderr)
        carried = payload_unpack.carried(SETUP)
        expected = expected() if callable(expected) else expected
        for name in NAMES:
            self.assertEqual(carried[name], expected[name], f"{label}: {name} is not the payload asked for")
        print(f"{label}: {time.monotonic() - begun:.1f} s, carries the payload asked for", file=sys.stderr,
              flush=True)

    def test_every_build_carries_the_payload_asked_for(self):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        first, first_files = vendor("vendor-a", 11, (230, 120, 20, 255))
        self.assert_carries("the demo", "", demo_files)
        self.assert_carries("a vendor's folder", first, first_files)
        second, second_files = vendor("vendor-b", 23, (20, 200, 90, 255), when=OLD)
        self.assert_carries("another vendor's folder, every file older than the builds", second, second_files)
        self.assert_carries("the demo again", "", demo_files)
        self.assert_carries("the first vendor's folder again", first, first_files)

        # The folder's files replaced by others with old times: nothing
        # tells the build, so it must stop, with the installer as it was.
        _, replaced = vendor("vendor-a", 37, (120, 40, 220, 255), when=OLD)
        built = self.build()
        self.assertNotEqual(built.returncode, 0, "a build that could not tell the replaced files went on")
        self.assertIn(f"TREVALO_PAYLOAD_DIR: {first}/TREVALO.exe is not the file the configure step checked and "
                      f"packed", flat(built.stdout + built.stderr))
        self.assertEqual(payload_unpack.carried(SETUP), first_files)
        self.assert_carries("the replaced files, configured again", first, replaced)


if __name__ == "__main__":
    unittest.main(verbosity=2)
