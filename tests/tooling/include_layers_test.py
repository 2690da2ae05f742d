#!/usr/bin/env python3
"""tools/checks/include_layers.py: no folder's code includes a layer above it."""

import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "checks"))
import include_layers  # noqa: E402


class IncludeLayers(unittest.TestCase):
    def test_the_sources_keep_their_layers(self):
        self.assertEqual(include_layers.violations(ROOT), [])

    def test_an_include_upwards_is_found_and_one_downwards_is_not(self):
        files = {
            "core/text.h": '#pragma once\n#include "core/error.h"\n',
            "core/error.h": '#pragma once\n\n#include "platform/handle.h"\n',
            "platform/files.cpp": '#include "platform/files.h"\n#include "core/text.h"\n',
            "platform/files.h": '#include "engine/install.h"\n',
            "engine/install.cpp": '#include "core/text.h"\n#include "platform/files.h"\n# include "ui/frame.h"\n',
            "ui/window.cpp": '#include "engine/install.h"\n#include "app/main_window.h"\n',
            "app/main.cpp": '#include "ui/window.h"\n#include "tests/support/windows_support.h"\n',
            "demo/app_main.cpp": '#include "platform/files.h"\n#include "engine/payload.h"\n',
            "tests/any_test.cpp": '#include "app/main_window.h"\n#include "demo/relaunch.h"\n',
        }
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            self.assertEqual(
                sorted(include_layers.violations(root)),
                [
                    ("app/main.cpp", 2, "tests/support/windows_support.h"),
                    ("core/error.h", 3, "platform/handle.h"),
                    ("demo/app_main.cpp", 2, "engine/payload.h"),
                    ("engine/install.cpp", 3, "ui/frame.h"),
                    ("platform/files.h", 1, "engine/install.h"),
                    ("ui/window.cpp", 2, "app/main_window.h"),
                ],
            )


if __name__ == "__main__":
    unittest.main()
