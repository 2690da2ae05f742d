#!/usr/bin/env python3
"""Building with a vendor's payload folder (TREVALO_PAYLOAD_DIR).

    payload_dir_test.py SOURCE_DIR WORK_DIR GTEST_LIBRARY_DIR WINE_STATE TOOLCHAIN_FILE

Makes vendor folders with files unlike the demo payload, configures and
builds tests/payload_build with each, and runs the payload tests it builds
under Wine: the resources must be the vendor's files, byte for byte, and the
installer's icon group must be made from the vendor's icon. A folder that
lacks a file, whose icon cannot be the installer's, or whose programs are not
x86 or x86-64 Windows programs, fails the configure step with a message naming
the problem; programs Windows would ask an administrator for, or (with signing
on) would block as unsigned, draw a warning naming the file.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import unittest

# TOOLCHAIN_FILE: the calling build's, whose Google Test library is reused
# and whose programs run on this machine.
SOURCE, WORK, GTEST, WINE_STATE, TOOLCHAIN = (os.path.abspath(a) for a in sys.argv[1:6])
del sys.argv[1:6]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from vendor_payload import AS_INVOKER, DPI_ONLY, NAMES, make_pe, vendor_icon  # noqa: E402
import vendor_payload  # noqa: E402


def vendor_files():
    return {
        "TREVALO.exe": make_pe(0x8664, size=300002, seed=4),
        "Uninstall.exe": make_pe(0x14C, manifest=AS_INVOKER, size=70001, seed=5),
        "TREVALO.ico": vendor_icon(),
    }


def make_folder(name, files):
    return vendor_payload.make_folder(os.path.join(WORK, name), files)


def flat(text):
    # CMake wraps long messages; compare with white space collapsed.
    return " ".join(text.split())


def configure(name, payload_dir, options=()):
    build = os.path.join(WORK, name + "-build")
    shutil.rmtree(build, ignore_errors=True)
    return build, subprocess.run(
        ["cmake", "-S", os.path.join(SOURCE, "tests", "payload_build"), "-B", build, "-G", "Ninja",
         "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN,
         "-DCMAKE_BUILD_TYPE=Release", "-DTREVALO_ROOT=" + SOURCE, "-DGTEST_LIBRARY_DIR=" + GTEST,
         "-DTREVALO_PAYLOAD_DIR=" + payload_dir, *options],
        capture_output=True, text=True)


class VendorPayload(unittest.TestCase):
    def build_and_run_payload_tests(self, build):
        """Builds the configured folder and runs its payload tests under Wine."""
        result = subprocess.run(["cmake", "--build", build, "-j", "2"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for test in ("payload_resource_test", "setup_icon_test"):
            with self.subTest(test):
                run = subprocess.run([os.path.join(SOURCE, "tools", "session", "wine-run"), WINE_STATE,
                                      os.path.join(build, test + ".exe")], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertIn("[  PASSED  ]", run.stdout)

    def test_resources_are_the_vendors_files(self):
        files = vendor_files()
        folder = make_folder("vendor", files)
        build, result = configure("vendor", folder)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # The builder sees the sizes before and after compression.
        sizes = ", ".join(f"{name} {len(files[name])}" for name in NAMES)
        total = sum(len(files[name]) for name in NAMES)
        self.assertRegex(result.stdout, rf"Payload: {total} bytes \({sizes}\), compressed [0-9]+ bytes")
        # 300 KB is below the installer's final check; the builder is told.
        self.assertIn("TREVALO.exe has 300002 bytes", flat(result.stderr))
        # An x86-64 TREVALO.exe and a 32-bit Uninstall.exe with its manifest
        # draw no other warning.
        self.assertEqual(flat(result.stderr).count("CMake Warning"), 1, result.stderr)
        self.build_and_run_payload_tests(build)

        # A changed vendor file reaches the next build, checked again.
        changed = vendor_files()
        changed["Uninstall.exe"] = make_pe(0x14C, manifest=AS_INVOKER, size=7000, seed=6)
        make_folder("vendor", changed)
        result = subprocess.run(["cmake", "--build", build, "-j", "2"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        run = subprocess.run([os.path.join(SOURCE, "tools", "session", "wine-run"), WINE_STATE,
                              os.path.join(build, "payload_resource_test.exe")], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        changed["Uninstall.exe"] = make_pe(0x14C, dll=True, manifest=AS_INVOKER, size=7000, seed=6)
        make_folder("vendor", changed)
        result = subprocess.run(["cmake", "--build", build, "-j", "2"], capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("%s is a DLL, not a program" % os.path.join(folder, "Uninstall.exe"),
                      flat(result.stdout + result.stderr))


    def test_icon_recompressed_when_asked(self):
        # The demo icon as the vendor's: its images shrink by about 30 %.
        files = vendor_files()
        with open(os.path.join(SOURCE, "payload", "TREVALO.ico"), "rb") as f:
            files["TREVALO.ico"] = f.read()
        folder = make_folder("vendor-icon", files)
        build, result = configure("vendor-icon", folder, ["-DTREVALO_OPTIMIZE_ICON=ON"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        found = re.search(r"Payload: TREVALO.ico recompressed, ([0-9]+) -> ([0-9]+) bytes", result.stdout)
        self.assertIsNotNone(found, result.stdout)
        given, carried = int(found.group(1)), int(found.group(2))
        self.assertEqual(given, len(files["TREVALO.ico"]))
        self.assertLess(carried, given * 4 // 5)
        # The resources are the recompressed icon, which Windows decodes to
        # the given icon's pixels (setup_icon_test); the vendor's file stays.
        self.build_and_run_payload_tests(build)
        with open(os.path.join(folder, "TREVALO.ico"), "rb") as f:
            self.assertEqual(f.read(), files["TREVALO.ico"])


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

    def test_programs_windows_cannot_start_from_the_installer(self):
        rows = [
            ("ARM64 only", "TREVALO.exe", make_pe(0xAA64),
             "TREVALO.exe is a program for ARM64, but the installer carries x86 or x86-64 programs only"),
            ("32-bit ARM", "Uninstall.exe", make_pe(0x1C4, manifest=AS_INVOKER),
             "Uninstall.exe is a program for ARM (32-bit)"),
            ("DLL", "Uninstall.exe", make_pe(0x14C, dll=True, manifest=AS_INVOKER),
             "Uninstall.exe is a DLL, not a program"),
            ("native subsystem", "TREVALO.exe", make_pe(0x8664, subsystem=1),
             "TREVALO.exe has subsystem 1, but it must be a Windows GUI (2) or console (3) program"),
            ("EFI application", "TREVALO.exe", make_pe(0x8664, subsystem=10), "TREVALO.exe has subsystem 10"),
            ("MZ and noise", "TREVALO.exe", b"MZ" + bytes(random.Random(4).randrange(256) for _ in range(4000)),
             "TREVALO.exe is not a Windows executable: it has no PE header"),
            ("text file", "Uninstall.exe", b"echo uninstall\r\n",
             "Uninstall.exe is not a Windows executable: it does not start with the MZ signature"),
            ("cut short", "TREVALO.exe", make_pe(0x8664)[:0x50],
             "TREVALO.exe is not a Windows executable: its headers run past the end of the file"),
        ]
        for label, name, data, message in rows:
            with self.subTest(label):
                files = vendor_files()
                files[name] = data
                folder = make_folder("bad-program", files)
                _, result = configure("bad-program", folder)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("TREVALO_PAYLOAD_DIR: %s/%s" % (folder, message), flat(result.stderr))

    def test_folder_that_does_not_exist(self):
        folder = os.path.join(WORK, "no-such-folder")
        _, result = configure("no-such-folder", folder)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("%s is not a folder" % folder, flat(result.stderr))


class Warnings(unittest.TestCase):
    """Programs the installer can carry, but Windows would ask an
    administrator for or block: a warning naming the file, and the
    configure step goes on."""

    # A 32-bit program without an execution level, with its own reason:
    # its name, its version information, or neither (then it runs
    # virtualized).
    UAC = "is a 32-bit program with no requestedExecutionLevel in a manifest"
    BY_NAME = UAC + ', and its name holds "install": Windows\' installer detection takes it for an installer'
    BY_VERSION = (UAC + ', and its version information holds "setup" (FileDescription "TREVALO Setup"): '
                  "Windows' installer detection takes it for an installer")
    VIRTUALIZED = UAC + ": Windows runs it virtualized"
    UNSIGNED = "has no Authenticode signature while the installer is signed"

    def version_program(self, description):
        """A 32-bit GUI program with no manifest whose version information
        (made by the toolchain's windres, as a vendor's build would make
        it) has DESCRIPTION as its FileDescription."""
        folder = os.path.join(WORK, "version-program")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "version.rc"), "w", encoding="utf-8") as f:
            f.write('1 VERSIONINFO\nFILEVERSION 1,0,9,0\nBEGIN\n BLOCK "StringFileInfo"\n BEGIN\n'
                    '  BLOCK "040904b0"\n  BEGIN\n   VALUE "CompanyName", "TREVALO"\n'
                    f'   VALUE "FileDescription", "{description}"\n   VALUE "ProductName", "TREVALO"\n  END\n END\n'
                    ' BLOCK "VarFileInfo"\n BEGIN\n  VALUE "Translation", 0x409, 1200\n END\nEND\n')
        with open(os.path.join(folder, "start.c"), "w") as f:
            f.write("void start(void) {}\n")
        for command in (["i686-w64-mingw32-windres", "version.rc", "-O", "coff", "-o", "version.o"],
                        ["i686-w64-mingw32-gcc", "-nostdlib", "-Wl,--entry=_start", "-Wl,--subsystem,windows",
                         "start.c", "version.o", "-o", "program.exe"]):
            made = subprocess.run(command, cwd=folder, capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(folder, "program.exe"), "rb") as f:
            return f.read()

    def test_each_row_warns_exactly_as_expected(self):
        signing = ["-DTREVALO_SIGN_CERT=/nonexistent/only-read-by-the-payload-check.p12"]
        rows = [
            # label, TREVALO.exe, Uninstall.exe, options, expected warnings as (file, text)
            ("32-bit Uninstall.exe without manifest", make_pe(0x8664), make_pe(0x14C), [],
             [("Uninstall.exe", self.BY_NAME)]),
            ("32-bit TREVALO.exe without manifest", make_pe(0x14C), make_pe(0x14C, manifest=AS_INVOKER), [],
             [("TREVALO.exe", self.VIRTUALIZED)]),
            ("32-bit TREVALO.exe without manifest, an installer's version information",
             self.version_program("TREVALO Setup"), make_pe(0x14C, manifest=AS_INVOKER), [],
             [("TREVALO.exe", self.BY_VERSION)]),
            ("32-bit TREVALO.exe without manifest, a plain version information",
             self.version_program("TREVALO, European roulette"), make_pe(0x14C, manifest=AS_INVOKER), [],
             [("TREVALO.exe", self.VIRTUALIZED)]),
            ("32-bit, manifest without execution level", make_pe(0x8664), make_pe(0x14C, manifest=DPI_ONLY), [],
             [("Uninstall.exe", self.BY_NAME)]),
            ("32-bit console programs with asInvoker", make_pe(0x14C, subsystem=3, manifest=AS_INVOKER),
             make_pe(0x14C, subsystem=3, manifest=AS_INVOKER), [], []),
            ("x86-64 without manifest", make_pe(0x8664), make_pe(0x8664), [], []),
            ("unsigned, signing off", make_pe(0x8664), make_pe(0x8664), [], []),
            ("unsigned, signing on", make_pe(0x8664), make_pe(0x8664, signed=True), signing,
             [("TREVALO.exe", self.UNSIGNED)]),
            ("both unsigned and one 32-bit, signing on", make_pe(0x8664), make_pe(0x14C), signing,
             [("TREVALO.exe", self.UNSIGNED), ("Uninstall.exe", self.BY_NAME), ("Uninstall.exe", self.UNSIGNED)]),
            ("signed, signing on", make_pe(0x8664, signed=True), make_pe(0x14C, manifest=AS_INVOKER, signed=True),
             signing, []),
        ]
        for label, app, uninstaller, options, expected in rows:
            with self.subTest(label):
                files = vendor_files()
                files["TREVALO.exe"] = app + bytes(1048576)  # no size warning
                files["Uninstall.exe"] = uninstaller
                folder = make_folder("warning", files)
                _, result = configure("warning", folder, options)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                output = flat(result.stderr)
                texts = (self.BY_NAME, self.BY_VERSION, self.VIRTUALIZED, self.UNSIGNED)
                found = sorted((name, text) for name in NAMES[:2] for text in texts
                               if "TREVALO_PAYLOAD_DIR: %s/%s %s" % (folder, name, text) in output)
                self.assertEqual(found, sorted(expected), result.stderr)
                self.assertEqual(output.count("CMake Warning"), len(expected), result.stderr)


def exit_with(result):
    """Exit code for CTest: 77 ("Not Run") when a test skipped and none failed."""
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped else 0)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    exit_with(unittest.main(verbosity=2, exit=False).result)
