#!/usr/bin/env python3
"""The shipped installer's own code (tools/buildtime/own_code.py: the executable less
the payload and the icon set) stays within its budget, on whichever Debian
release's toolchain built it. PERFORMANCE.md ("Size budget") says what keeps
it there and where the figure stood when the budget was set.

Usage: size_budget_test.py SETUP.EXE
"""

import os
import subprocess
import sys
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "buildtime")
sys.path.insert(0, TOOLS)
import own_code  # noqa: E402
import payload_check  # noqa: E402

# Set with room for at least 4 KiB of new code over the larger of the two
# releases' figures; raising it is a decision for PERFORMANCE.md, not a fix.
BUDGET = 98 * 1024

SETUP = None


class Budget(unittest.TestCase):
    def test_own_code_is_within_the_budget(self):
        sizes = own_code.measure(SETUP)
        self.assertLessEqual(sizes["own"], BUDGET,
                             f"the installer's own code is {sizes['own']} B, {sizes['own'] - BUDGET} B over "
                             f"its budget of {BUDGET} B (PERFORMANCE.md, \"Size budget\")")

    def test_only_the_payload_and_the_icon_set_are_left_out(self):
        sizes = own_code.measure(SETUP)
        with open(SETUP, "rb") as f:
            data = f.read()
        headers = payload_check.read_headers(data)
        # Everything outside the resource section is the installer's own.
        rsrc_rva = headers["resources"][0]
        outside = sum(raw_size for virtual, size, raw, raw_size in headers["sections"]
                      if not virtual <= rsrc_rva < virtual + size)
        self.assertGreater(sizes["payload"], 0, "no payload found: not the installer")
        self.assertGreater(sizes["icons"], 0, "no icon set found: not the installer")
        self.assertGreaterEqual(sizes["own"], outside)
        self.assertEqual(sizes["file"], os.path.getsize(SETUP))


class Command(unittest.TestCase):
    def run_with(self, budget):
        return subprocess.run([sys.executable, os.path.join(TOOLS, "own_code.py"), SETUP, str(budget)],
                              capture_output=True, text=True)

    def test_a_budget_one_byte_short_fails_and_says_by_how_much(self):
        own = own_code.measure(SETUP)["own"]
        over = self.run_with(own - 1)
        self.assertEqual(over.returncode, 1, over.stdout + over.stderr)
        self.assertIn("1 B over the budget", over.stderr)
        exact = self.run_with(own)
        self.assertEqual(exact.returncode, 0, exact.stdout + exact.stderr)
        self.assertIn("0 B left", exact.stdout)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    SETUP = sys.argv.pop(1)
    unittest.main()
