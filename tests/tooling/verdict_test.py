#!/usr/bin/env python3
"""The test verdict cannot lie: a probe GoogleTest program, run the way every
Windows test runs (CTest, tests/support/verdict.py, tools/session/wine-run, inside
the test session), reads as failed, within seconds and with its cause named,
when it is killed, exits early, crashes, has its exit code changed, or runs
no test; and as passed or skipped only when it ran to its end.

Usage: verdict_test.py VERDICT.PY WINE-RUN STATE-DIR PROBE.EXE WORK-DIR
  (run inside tools/session/wine-session.sh, as tools/test.sh runs every test)
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

VERDICT = WINE_RUN = STATE = PROBE = WORK = None
# Far more than any probe takes, far less than a hang would.
LIMIT = 60


def cmake_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def ctest(name, probe, *args, during=None, limit=None):
    """Runs the probe as CTest test NAME with TREVALO_PROBE=PROBE (and its
    own time limit LIMIT, as CMake gives every test one); returns (CTest's
    output, its result word for the test, seconds taken). DURING, when
    given, is called with the test's name once the probe runs."""
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    command = [sys.executable, VERDICT, "gtest", WINE_RUN, STATE, PROBE, *args]
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
        f.write(f"add_test({name} {' '.join(cmake_string(c) for c in command)})\n")
        environment = f"TREVALO_PROBE={probe}" + (f";TREVALO_TIME_LIMIT={limit}" if limit else "")
        f.write(f"set_tests_properties({name} PROPERTIES SKIP_RETURN_CODE 77 "
                f"ENVIRONMENT {cmake_string(environment)} TIMEOUT {LIMIT})\n")
    begun = time.monotonic()
    # The probes' runs are no part of the suite's own counts.
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("TREVALO_VERDICT_LOG", "TREVALO_TIME_LIMIT", "TREVALO_TIME_SCALE")}
    run = subprocess.Popen(["ctest", "--test-dir", folder, "--output-on-failure"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True, errors="replace",
                           env=environment)
    if during:
        threading.Thread(target=during, daemon=True).start()
    output, _ = run.communicate(timeout=LIMIT + 30)
    took = time.monotonic() - begun
    result = re.search(r"Test +#1: " + re.escape(name) + r" \.+\**\s*(\w[\w ]*?)\s+\d", output)
    return output, result.group(1).strip() if result else None, took


killed = []


def kill_probe(how=signal.SIGKILL):
    """Signal HOW to the probe's own Unix process once it runs (its pid goes
    into killed)."""
    for _ in range(200):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            except OSError:
                continue
            if "verdict_probe.exe" in command and "verdict.py" not in command and "wine-run" not in command:
                os.kill(int(pid), how)
                killed.append(int(pid))
                return
        time.sleep(0.05)


class Verdict(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(PROBE):
            raise AssertionError(f"no probe program at {PROBE}")

    def assert_reads(self, name, probe, word, cause, *args, during=None, limit=None):
        output, result, took = ctest(name, probe, *args, during=during, limit=limit)
        self.assertIn(result, word if isinstance(word, tuple) else (word,), output)
        self.assertLess(took, LIMIT, f"{name} took {took:.1f} s: did it wait for the time-out?\n{output}")
        if cause:
            self.assertRegex(output, cause)
        print(f"{name}: {result} in {took:.1f} s", file=sys.stderr)

    def test_a_run_to_its_end_passes_and_a_skip_skips(self):
        self.assert_reads("pass", "pass", "Passed", None)
        self.assert_reads("skip", "skip", ("Skipped", "Not Run"), None)  # CTest 3.25 says the first

    def test_every_other_ending_fails_with_its_cause(self):
        early = r"verdict: the program ended \(exit code -?\d+\) without its closing record"
        cases = [
            ("fail", "fail", r"verdict: 1 of 2 tests failed", ()),
            ("exit0", "exit0", early, ()),
            ("terminate", "terminate", early, ()),
            ("code333", "code333", early, ()),
            ("crash", "crash", early, ()),
            ("overflow", "overflow", early, ()),
            ("no_test", "pass", r"verdict: the program ran no test", ("--gtest_filter=Renamed.*",)),
        ]
        for name, probe, cause, args in cases:
            with self.subTest(name):
                self.assert_reads(name, probe, "Failed", cause, *args)

    def test_a_program_out_of_its_time_fails_and_says_where_it_was(self):
        self.assert_reads("hung", "hang", "Failed",
                          r"verdict: the program ran out of its 3 s and was killed; it was in the test case "
                          r"Probe\.Second, which had not ended", limit=3)

    def test_a_killed_program_fails(self):
        for how in (signal.SIGKILL, signal.SIGTERM, signal.SIGABRT):
            with self.subTest(how.name):
                killed.clear()
                self.assert_reads("killed_" + how.name, "hang", "Failed", r"verdict: the program (ended|was killed)",
                                  during=lambda: kill_probe(how))
                self.assertEqual(len(killed), 1, "the probe's process was never seen to kill")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    if not os.environ.get("TREVALO_WINE_SESSION"):
        print("not inside a test session (tools/session/wine-session.sh): nothing to check", file=sys.stderr)
        sys.exit(77)
    VERDICT, WINE_RUN, STATE, PROBE, WORK = sys.argv[1:]
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
