#!/usr/bin/env python3
"""Building with a vendor's payload folder (TREVALO_PAYLOAD_DIR).

    payload_dir_test.py SOURCE_DIR WORK_DIR GTEST_LIBRARY_DIR WINE_STATE TOOLCHAIN_FILE

Makes vendor folders with files unlike the demo payload, configures and
builds tests/payload_build with each, and runs the payload tests it builds
under Wine: the resources must be the vendor's files, byte for byte, and the
installer's icon group must be made from the vendor's icon. A folder that
lacks a file, or whose icon cannot be the installer's, fails the configure
step with a message naming the problem.
"""

import os
import random
import shutil
import subprocess
import sys
import unittest

# TOOLCHAIN_FILE: the calling build's, whose Google Test library is reused
# and whose programs run on this machine.
SOURCE, WORK, GTEST, WINE_STATE, TOOLCHAIN = (os.path.abspath(a) for a in sys.argv[1:6])
del sys.argv[1:6]
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import make_icons  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)
NAMES = ("TREVALO.exe", "Uninstall.exe", "TREVALO.ico")


def vendor_icon(count=7):
    # Solid squares in a colour the demo icon does not have.
    images = [(s, make_icons.encode_png([[(230, 120, 20, 255)] * s for _ in range(s)])) for s in SIZES[:count]]
    return make_icons.encode_ico(images)


def vendor_files():
    rng = random.Random(4)
    return {
        "TREVALO.exe": b"MZ" + bytes(rng.randrange(256) for _ in range(300000)),
        "Uninstall.exe": b"MZ" + bytes(rng.randrange(256) for _ in range(70001)),
        "TREVALO.ico": vendor_icon(),
    }


def make_folder(name, files):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for file_name, data in files.items():
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)
    return folder


def flat(text):
    # CMake wraps long messages; compare with white space collapsed.
    return " ".join(text.split())


def configure(name, payload_dir):
    build = os.path.join(WORK, name + "-build")
    shutil.rmtree(build, ignore_errors=True)
    return build, subprocess.run(
        ["cmake", "-S", os.path.join(SOURCE, "tests", "payload_build"), "-B", build, "-G", "Ninja",
         "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN,
         "-DCMAKE_BUILD_TYPE=Release", "-DTREVALO_ROOT=" + SOURCE, "-DGTEST_LIBRARY_DIR=" + GTEST,
         "-DTREVALO_PAYLOAD_DIR=" + payload_dir],
        capture_output=True, text=True)


class VendorPayload(unittest.TestCase):
    def test_resources_are_the_vendors_files(self):
        folder = make_folder("vendor", vendor_files())
        build, result = configure("vendor", folder)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # 300 KB is below the installer's final check; the builder is told.
        self.assertIn("TREVALO.exe has 300002 bytes", flat(result.stderr))
        result = subprocess.run(["cmake", "--build", build, "-j", "2"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for test in ("payload_resource_test", "setup_icon_test"):
            with self.subTest(test):
                run = subprocess.run([os.path.join(SOURCE, "tools", "wine-run"), WINE_STATE,
                                      os.path.join(build, test + ".exe")], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertIn("[  PASSED  ]", run.stdout)

        # A changed vendor file reaches the next build without reconfiguring.
        changed = vendor_files()
        changed["Uninstall.exe"] = b"MZ" + b"changed" * 1000
        make_folder("vendor", changed)
        result = subprocess.run(["cmake", "--build", build, "-j", "2"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        run = subprocess.run([os.path.join(SOURCE, "tools", "wine-run"), WINE_STATE,
                              os.path.join(build, "payload_resource_test.exe")], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


class BadFolders(unittest.TestCase):
    def test_missing_file_is_named(self):
        for missing in NAMES:
            with self.subTest(missing):
                files = vendor_files()
                del files[missing]
                folder = make_folder("without-" + missing, files)
                _, result = configure("without-" + missing, folder)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("the file %s is missing in %s" % (missing, folder), flat(result.stderr))

    def test_icon_unfit_for_the_installer(self):
        files = vendor_files()
        files["TREVALO.ico"] = vendor_icon(count=6)
        folder = make_folder("six-images", files)
        _, result = configure("six-images", folder)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("TREVALO.ico does not suit the installer's icon", flat(result.stderr))
        self.assertIn("holds 6 images", flat(result.stderr))

    def test_folder_that_does_not_exist(self):
        folder = os.path.join(WORK, "no-such-folder")
        _, result = configure("no-such-folder", folder)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("%s is not a folder" % folder, flat(result.stderr))


def exit_with(result):
    """Exit code for CTest: 77 ("Not Run") when a test skipped and none failed."""
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped else 0)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    exit_with(unittest.main(verbosity=2, exit=False).result)
