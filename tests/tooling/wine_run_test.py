#!/usr/bin/env python3
"""tools/session/wine-run inside a test session: a Windows process that outlives the
program and still writes to its output is ended, so whoever reads that
output (ctest) sees its end; the program's exit code is kept. And the
session's Wine desktop outlives the programs that use it.

Usage: wine_run_test.py WINE-RUN STATE-DIR DESKTOP-KEEPER
  (run inside tools/session/wine-session.sh, as tools/test.sh runs every test)
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import own_processes  # noqa: E402

WINE_RUN, STATE, KEEPER = None, None, None
# Far longer than the test may take: ping.exe sends one request a second.
PINGS = 600


def run(*command, timeout):
    """Runs wine-run with its output on a pipe read to its end, as ctest does."""
    return subprocess.run([WINE_RUN, STATE, *command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=timeout, text=True, errors="replace")


class WineRun(unittest.TestCase):
    def test_a_child_left_writing_to_the_output_is_ended_and_named(self):
        # cmd.exe ends at once; the ping.exe it started shares its output.
        # Without the clean-up the pipe would stay open for ten minutes and
        # the time-out below would end the test instead.
        result = run("cmd.exe", "/c", f"start /b ping -n {PINGS} 127.0.0.1 & exit 5", timeout=120)
        self.assertIn("wine-run: ending", result.stdout)
        self.assertIn("ping.exe", result.stdout)
        self.assertNotIn("Packets: Sent", result.stdout)  # ping did not get to its summary
        self.assertEqual(result.returncode, 5)
        # Looked for in this run's prefix only: another run's ping is no concern.
        leftover = [pid for pid in own_processes.in_prefix(os.path.join(STATE, "prefix"))
                    if f"ping.exe -n {PINGS} " in own_processes.command_line(pid)]
        self.assertEqual(leftover, [], "the ping.exe left writing to the output still runs")

    def test_a_program_that_leaves_nothing_behind_is_left_as_it_is(self):
        result = run("cmd.exe", "/c", "echo together & exit 3", timeout=120)
        self.assertIn("together", result.stdout)
        self.assertNotIn("wine-run: ending", result.stdout)
        self.assertEqual(result.returncode, 3)


class SessionDesktop(unittest.TestCase):
    def desktop_owner(self):
        result = run(KEEPER, "--owner", timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout)
        return result.stdout.strip()

    def test_the_desktop_outlives_the_programs_that_use_it(self):
        # Wine closes a desktop that nobody uses after one second; the next
        # program would find a new desktop process, and a window made while
        # the old one closed would fail. The session's keeper uses it.
        first = self.desktop_owner()
        time.sleep(3)
        self.assertEqual(self.desktop_owner(), first, "the desktop was closed and made anew between two programs")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    if not os.environ.get("TREVALO_WINE_SESSION"):
        print("not inside a test session (tools/session/wine-session.sh): nothing to check", file=sys.stderr)
        sys.exit(77)
    WINE_RUN, STATE, KEEPER = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
