"""Wine's faults for the Python tests: the rule itself lives in
tests/wine/wine_faults.cpp, applied through the build's wine_fault.exe, so
there is one definition for every test."""
import re
import subprocess

# The line a program writes for a failure on its standard error stream:
# "WHAT (code N): TEXT".
def reported_code(output, what):
    """The Windows code of the last `what` failure in `output`, or 0."""
    codes = re.findall(r"^" + re.escape(what) + r" \(code (\d+)\): ", output, re.M)
    return int(codes[-1]) if codes else 0


def absorb(wine_run, state, program, attempt, code, child_left_no_trace, what, detail, env=None):
    """Whether attempt `attempt` of an operation that failed with `code` may
    be made again (wine_faults.h: absorbWineFault). Said and recorded by the
    program; what it said is printed here."""
    result = subprocess.run(
        [wine_run, state, program, str(attempt), str(code), "1" if child_left_no_trace else "0", what, detail],
        capture_output=True, timeout=120, env=env)
    said = result.stdout.decode("utf-8", "replace").strip()
    if said:
        print(said, flush=True)
    if result.returncode not in (0, 1):
        raise AssertionError(f"wine_fault.exe ended with {result.returncode}: "
                             f"{result.stderr.decode('utf-8', 'replace')!r}")
    return result.returncode == 0
