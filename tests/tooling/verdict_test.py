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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import own_processes  # noqa: E402

VERDICT = WINE_RUN = STATE = PROBE = WORK = None
# CTest's limit of a probe: far more than any probe takes on a busy machine,
# far less than this test's own limit (tests/tooling/CMakeLists.txt), so a
# probe that is never ended shows as this test's failure, with its message.
LIMIT = 60
# The hung probe's own limit: long enough for it to reach its hanging case
# on a machine whose cores are all busy.
HANG_LIMIT = 15


def cmake_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def ctest(name, probe, *args, during=None, limit=None):
    """Runs the probe as CTest test NAME with TREVALO_PROBE=PROBE (and its
    own time limit LIMIT, as CMake gives every test one); returns (CTest's
    output, its result word for the test, seconds taken). DURING, when
    given, is called with CTest's process once the probe runs;
    every process below it stays below it (as_subreaper)."""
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
    run = subprocess.Popen(own_processes.as_subreaper(["ctest", "--test-dir", folder, "--output-on-failure"]),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True,
                           errors="replace", env=environment)
    if during:
        threading.Thread(target=during, args=(run,), daemon=True).start()
    output, _ = run.communicate(timeout=LIMIT + 30)
    took = time.monotonic() - begun
    result = re.search(r"Test +#1: " + re.escape(name) + r" \.+\**\s*(\w[\w ]*?)\s+\d", output)
    return output, result.group(1).strip() if result else None, took


killed = []


def probe_process(root):
    """The probe's own Unix process below ROOT (Wine shows the probe's
    Windows command line there, Z:\\...\\verdict_probe.exe), or None. The
    loader processes that start it show the Unix path for a moment
    (/usr/lib/wine/wine64 .../verdict_probe.exe) and are not it."""
    for pid in own_processes.descendants(root):
        command = own_processes.command_line(pid)
        if "\\verdict_probe.exe" in command and "verdict.py" not in command and "wine-run" not in command:
            return pid
    return None


def kill_probe(run, how=signal.SIGKILL):
    """Signal HOW to the probe's own Unix process, found below CTest's
    process RUN, once it runs (its pid goes into killed); gives up when
    CTest has ended."""
    while run.poll() is None:
        pid = probe_process(run.pid)
        if pid:
            os.kill(pid, how)
            killed.append(pid)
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
                          rf"verdict: the program ran out of its {HANG_LIMIT} s and was killed; it was in the test case "
                          r"Probe\.Second, which had not ended", limit=HANG_LIMIT)

    def test_a_killed_program_fails_and_another_runs_probe_is_left_alone(self):
        # Another run's probe, as another checkout testing the same commit
        # would have: the same program with the same command line, in the
        # same prefix here. Only the one below this run's CTest is ended.
        environment = dict(os.environ, TREVALO_PROBE="hang")
        other = subprocess.Popen(own_processes.as_subreaper([WINE_RUN, STATE, PROBE]), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=environment,
                                 start_new_session=True)
        try:
            deadline = time.monotonic() + LIMIT
            while probe_process(other.pid) is None and other.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            others = probe_process(other.pid)
            self.assertIsNotNone(others, "the other run's probe did not start")
            for how in (signal.SIGKILL, signal.SIGTERM, signal.SIGABRT):
                with self.subTest(how.name):
                    killed.clear()
                    self.assert_reads("killed_" + how.name, "hang", "Failed",
                                      r"verdict: the program (ended|was killed)",
                                      during=lambda run: kill_probe(run, how))
                    self.assertEqual(len(killed), 1, "the probe's process was never seen to kill")
                    self.assertNotEqual(killed[0], others)
                    self.assertIsNone(other.poll(), "the other run's probe was ended")
                    self.assertEqual(probe_process(other.pid), others, "the other run's probe was ended")
        finally:
            os.killpg(other.pid, signal.SIGKILL)
            other.wait()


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
