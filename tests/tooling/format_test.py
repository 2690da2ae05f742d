#!/usr/bin/env python3
"""The tree keeps one format: every C++ file is as clang-format, with the
tree's .clang-format, would leave it. Debian's clang-format 14 (Debian 12)
and 19 (Debian 13) agree on this tree.

Usage: format_test.py SOURCE-DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None
# The folders of C++ code; the fuzz corpora are data.
FOLDERS = ("app", "bench", "core", "demo", "engine", "platform", "tests", "ui")


def sources():
    found = []
    for folder in FOLDERS:
        for parent, dirs, files in os.walk(os.path.join(SOURCE, folder)):
            dirs[:] = sorted(d for d in dirs if d != "corpus")
            found.extend(os.path.join(parent, f) for f in sorted(files) if f.endswith((".cpp", ".h")))
    return found


def would_change(files, config_dir):
    """The files of FILES that clang-format would change, with the style
    file of CONFIG_DIR; clang-format's own complaints as the second value."""
    result = subprocess.run(["clang-format", "--dry-run", f"--style=file:{os.path.join(config_dir, '.clang-format')}",
                             *files], capture_output=True, text=True)
    changed = sorted({line.split(":", 1)[0] for line in result.stderr.splitlines()
                      if ": warning: code should be clang-formatted" in line})
    return changed, result.stderr


class Format(unittest.TestCase):
    def test_every_file_is_formatted(self):
        files = sources()
        self.assertGreater(len(files), 100, "the tree's C++ files were not found")
        changed, said = would_change(files, SOURCE)
        self.assertEqual([os.path.relpath(f, SOURCE) for f in changed], [],
                         "clang-format would change these files (run clang-format -i on them):\n" + said[-2000:])
        print(f"{len(files)} files as clang-format leaves them", file=sys.stderr)

    def test_a_misformatted_file_is_caught(self):
        # The check itself: a formatted file with its indentation and its
        # include order spoiled must be reported.
        with tempfile.TemporaryDirectory() as folder:
            spoiled = os.path.join(folder, "spoiled.cpp")
            with open(os.path.join(SOURCE, "core", "path.cpp"), encoding="utf-8") as f:
                text = f.read()
            with open(spoiled, "w", encoding="utf-8") as f:
                f.write('#include "core/text.h"\n#include "core/error.h"\n' + text.replace("\n  ", "\n      "))
            changed, said = would_change([spoiled], SOURCE)
            self.assertEqual(changed, [spoiled], said)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    if not shutil.which("clang-format"):
        sys.exit("format_test: no clang-format (tools/install-deps.sh installs Debian's)")
    SOURCE = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
