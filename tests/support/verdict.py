#!/usr/bin/env python3
"""Runs one test program and passes it only when it ran to its end and said
so: its exit code alone can lie (a kill through Wine, an early exit(0), an
exit code Wine cut to its low byte, a filter that matched no test).

Usage: verdict.py KIND COMMAND [ARGS...]
KIND says which closing record COMMAND's output must end with:
  gtest     tests/support/test_main.cpp's line
            "TREVALO-TEST-END ran=N failed=F skipped=S" after RUN_ALL_TESTS
            (N counts the skipped ones too);
  record    the same line from a program of ours that is no GoogleTest
            program (the fuzz corpus replays, the page pictures);
  unittest  Python unittest's summary ("Ran N tests" then "OK" or "FAILED").
Where TREVALO_TIME_LIMIT gives seconds (CTest sets each test's; times
TREVALO_TIME_SCALE where that is set, as the emulated stage does), a
program still running then is killed with what it started, and fails with
a line that says what it was in: the test case that had not ended, or its
last line of output.
The output passes through as it comes. The verdict: pass (exit 0) when the
program exited 0 and its record says more than zero tests ran and none
failed; skip (exit 77, CTest's SKIP_RETURN_CODE) when it exited 77 and its
record holds a skip and no failure; otherwise fail (exit 1), with one line
on standard error that names the cause. Where TREVALO_VERDICT_LOG names a
file, one line is added to it for the run: KIND RAN SKIPPED EXIT PROGRAM
(RAN -1 where there was no record), which tools/session/ctest-run.sh counts.
"""

import os
import re
import signal
import subprocess
import sys
import threading

SKIP = 77
GTEST_RECORD = re.compile(r"^TREVALO-TEST-END ran=(\d+) failed=(\d+) skipped=(\d+)$")
UNITTEST_RAN = re.compile(r"^Ran (\d+) tests? in ")
UNITTEST_END = re.compile(r"^(OK|FAILED)(?: \((.*)\))?$")


def gtest_record(lines):
    """(ran, failed, skipped) from the last closing record, or None."""
    for line in reversed(lines):
        match = GTEST_RECORD.match(line)
        if match:
            return tuple(int(n) for n in match.groups())
    return None


def unittest_record(lines):
    """(ran, failed, skipped) from unittest's last summary, or None."""
    for at in range(len(lines) - 1, -1, -1):
        ran = UNITTEST_RAN.match(lines[at])
        if not ran:
            continue
        for line in lines[at + 1:]:
            end = UNITTEST_END.match(line)
            if end:
                counts = dict(re.findall(r"(\w+)=(\d+)", end.group(2) or ""))
                failed = int(counts.get("failures", 0)) + int(counts.get("errors", 0))
                if end.group(1) == "FAILED" and failed == 0:
                    failed = 1
                return int(ran.group(1)), failed, int(counts.get("skipped", 0))
        return None
    return None


RECORDS = {"gtest": gtest_record, "record": gtest_record, "unittest": unittest_record}

GTEST_RUN = re.compile(r"^\[ RUN      \] (\S+)")
GTEST_ENDED = re.compile(r"^\[ +(?:OK|FAILED|SKIPPED) +\] (\S+)")


def waiting_in(lines):
    """What a program that ran out of time was doing, from its output."""
    ended = set()
    for line in reversed(lines):
        match = GTEST_ENDED.match(line)
        if match:
            ended.add(match.group(1))
            continue
        match = GTEST_RUN.match(line)
        if match and match.group(1) not in ended:
            return f"the test case {match.group(1)}, which had not ended"
    last = next((line for line in reversed(lines) if line.strip()), None)
    return f"its last line of output: {last!r}" if last else "it wrote nothing"


def time_limit():
    """Seconds the program may run, or None."""
    limit = os.environ.get("TREVALO_TIME_LIMIT")
    if not limit:
        return None
    return float(limit) * float(os.environ.get("TREVALO_TIME_SCALE") or 1)


def judge(record, status):
    """(exit code for CTest, the cause when it is not a pass) for a program
    that exited with STATUS after writing RECORD (None: no record)."""
    if status < 0:
        return 1, f"verdict: the program was killed by signal {-status}"
    if record is None:
        return 1, (f"verdict: the program ended (exit code {status}) without its closing record: "
                   "it was killed, crashed or exited before its tests ended")
    ran, failed, skipped = record
    if ran == 0:
        return 1, "verdict: the program ran no test (does the filter match any?)"
    if failed > 0:
        return 1, f"verdict: {failed} of {ran} tests failed (exit code {status})"
    if status == 0 and skipped == 0:
        return 0, None
    if status == SKIP and skipped > 0:
        return SKIP, None
    return 1, (f"verdict: exit code {status} does not match the program's record "
               f"(ran {ran}, failed {failed}, skipped {skipped}): Wine or the program changed it")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in RECORDS:
        sys.exit(__doc__)
    kind, command = sys.argv[1], sys.argv[2:]
    lines = []
    # stderr goes with stdout, as CTest shows them together anyway.
    # A group of its own, so a program out of time goes with all it started.
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             start_new_session=True)

    def relay():
        for raw in child.stdout:
            sys.stdout.buffer.write(raw)
            sys.stdout.buffer.flush()
            lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    reader = threading.Thread(target=relay, daemon=True)
    reader.start()
    limit = time_limit()
    try:
        status = child.wait(timeout=limit)
        out_of_time = False
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        status = child.wait()
        out_of_time = True
    # A process the program left behind may hold the output open; the
    # program's own lines are in by a moment after it ended.
    reader.join(5)
    record = RECORDS[kind](list(lines))
    if out_of_time:
        code, cause = 1, f"verdict: the program ran out of its {limit:g} s and was killed; it was in {waiting_in(lines)}"
    else:
        code, cause = judge(record, status)
    if cause:
        print(cause, file=sys.stderr)
    if any(line.startswith("wine: ") and "starting debugger" in line for line in lines):
        # Wine's debugger answers a crash with a register and stack dump, and
        # on some releases with failures of its own: what it is, in a line.
        print("verdict: the lines from \"wine: Unhandled ..., starting debugger\" on are Wine's report of a crash "
              "(winedbg's dump; its \"Can't attach process\" or \"Assertion failed\" is winedbg's own failing)",
              file=sys.stderr)
    if os.environ.get("TREVALO_VERDICT_LOG"):
        ran, _, skipped = record or (-1, 0, 0)
        program = next((os.path.basename(c) for c in command if c.endswith((".exe", ".py"))), command[0])
        with open(os.environ["TREVALO_VERDICT_LOG"], "a", encoding="utf-8") as log:
            log.write(f"{kind} {ran} {skipped} {code} {program}\n")
    sys.stdout.flush()
    return code


if __name__ == "__main__":
    sys.exit(main())
