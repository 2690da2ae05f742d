# Sourced by the scripts that run CTest: run_ctest runs it with its
# arguments and then fails on any test it reported as not run, unless this
# kind of machine is expected to skip that one (CTest alone counts a skip as
# no failure).
#   source tools/session/ctest-run.sh; run_ctest --test-dir build/win -L wow64

# Skips this kind of machine is expected to have, each with its reason.
expected_skip() {  # TEST-NAME
  case "$1" in
    # The full-disk case mounts a small tmpfs as drive T:, which needs root
    # or password-less sudo.
    file_fault_test) [ "$(id -u)" != 0 ] && ! sudo -n true 2>/dev/null ;;
    # Another run's X server stands in a mount namespace of its own, which
    # needs root, and which the kernel refuses inside a chroot.
    own_display_test) [ "$(id -u)" != 0 ] || ! unshare --mount true 2>/dev/null ;;
    *) return 1 ;;
  esac
}

# ctest with these options, a --test-dir among them run from inside that
# folder instead: given --test-dir, CTest prints "Internal ctest changing
# into directory" first, a line of every run that tells nothing.
ctest_in() {  # CTEST OPTIONS...
  local dir="" options=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --test-dir) dir=$2; shift 2 ;;
      --test-dir=*) dir=${1#*=}; shift ;;
      *) options+=("$1"); shift ;;
    esac
  done
  (cd "${dir:-.}" && ctest "${options[@]}")
}

# The names of a build's tests that CTest selects, one a line.
ctest_names() {  # BUILD [CTEST OPTIONS...]
  ctest_in --test-dir "$1" -N "${@:2}" 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p'
}

# What a skipped test said of its skip, from the output CTest keeps of its
# last run in BUILD (Testing/Temporary/LastTest.log, which the next ctest
# in that folder replaces): GoogleTest's message under "Skipped", or the
# test's own "SKIP: ..." line, or else its last line before the closing
# record.
skip_reason() {  # BUILD TEST-NAME
  python3 - "$1/Testing/Temporary/LastTest.log" "$2" <<'PY' 2>/dev/null || true
import sys
path, name = sys.argv[1:]
lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
try:
    at = next(i for i, line in enumerate(lines) if line.endswith(" Test: " + name))
    start = lines.index("Output:", at) + 2
    output = lines[start:lines.index("<end of output>", start)]
except (StopIteration, ValueError):
    sys.exit()
said = [line for line in output if line.strip() and not line.startswith("TREVALO-TEST-END")]
for i, line in enumerate(said):
    if line.endswith(": Skipped") and i + 1 < len(said):
        print(said[i + 1].strip())
        sys.exit()
    if line.startswith("SKIP"):
        print(line.split(":", 1)[-1].strip())
        sys.exit()
if said:
    print(said[-1].strip())
PY
}

# The test of a CTest run that came nearest its time limit, from the run's
# output (LOG) and the limits CTest holds for the same selection (the
# CTEST OPTIONS), in one line; nothing when no test ran. A limit ends a
# hang and is many times a test's time (cmake/testing.cmake), so a test
# that comes near it has outgrown its class, or the machine is overloaded.
nearest_limit() {  # LOG CTEST OPTIONS...
  local log=$1
  shift
  ctest_in --show-only=json-v1 "$@" 2>/dev/null | python3 -c '
import json, os, re, sys
limits = {}
scale = float(os.environ.get("TREVALO_TIME_SCALE") or 1)
for test in json.load(sys.stdin).get("tests", []):
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            for item in prop["value"]:
                if item.startswith("TREVALO_TIME_LIMIT="):
                    limits[test["name"]] = float(item.split("=", 1)[1]) * scale
ratios = []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    match = re.search(r"Test +#\d+: (\S+) \.+.*?([\d.]+) sec$", line.rstrip())
    if match and match.group(1) in limits:
        took = float(match.group(2))
        ratios.append((took / limits[match.group(1)], match.group(1), took, limits[match.group(1)]))
if ratios:
    ratio, name, took, limit = max(ratios)
    print(f"== nearest its time limit: {name}, {took:.1f} s of its {limit:g} s ({ratio:.0%})")
' "$log" 2>/dev/null || true
}

run_ctest() {
  local log skipped name status=0 before=0 programs cases nearest line dir=. reason prev=""
  log=$(mktemp)
  if [ -n "${TREVALO_VERDICT_LOG:-}" ]; then
    touch "$TREVALO_VERDICT_LOG"
    before=$(wc -l <"$TREVALO_VERDICT_LOG")
  fi
  # Every test has a time limit of its own (trevalo_time_limits); one a
  # directory forgot gets this one, so nothing waits for ever. A selection
  # that matches no test fails.
  ctest_in --timeout 300 --no-tests=error "$@" 2>&1 | tee "$log" || status=$?
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Not Run\|Disabled\))$/\1/p' "$log")
  # Each skip with its reason, under CTest's list of them and before
  # another ctest in the folder replaces what it kept of this run.
  for name in "$@"; do [ "$prev" != --test-dir ] || dir=$name; prev=$name; done
  for name in $skipped; do
    reason=$(skip_reason "$dir" "$name")
    ! expected_skip "$name" || name+=" (as expected on this machine)"
    echo "   skipped: $name: ${reason:-it gave no reason}"
  done
  programs=$(sed -n 's/^.*tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  nearest=$(nearest_limit "$log" "$@")
  [ -z "$nearest" ] || echo "$nearest"
  rm -f "$log"
  [ "$status" = 0 ] || return "$status"
  for name in $skipped; do
    if ! expected_skip "$name"; then
      echo "FAILED: $name was skipped, but this machine can run it"
      return 1
    fi
  done
  # What the suite ran, from the test programs' own closing records, so a
  # suite that quietly shrinks shows (tools/test.sh prints every suite's).
  if [ -n "${TREVALO_VERDICT_LOG:-}" ]; then
    cases=$(tail -n +$((before + 1)) "$TREVALO_VERDICT_LOG" |
      awk '$2 >= 0 { ran += $2; skipped += $3; n++ } END { printf "%d test cases in %d of them (%d skipped)", ran, n, skipped }')
    line="ctest $(sed 's/ *--output-on-failure//; s/ *-j [0-9]*//' <<<"$*"): ${programs:-0} test programs, $cases${nearest:+; ${nearest#== }}"
    # "-" is this command's own standard error (tools/check): opening
    # /dev/stderr anew would write over what a log file got after it.
    if [ "${TREVALO_SUITES_LOG:-}" = - ]; then
      echo "$line" >&2
    else
      echo "$line" >>"${TREVALO_SUITES_LOG:-/dev/null}"
    fi
  fi
}

# Wine's faults the tests absorbed (tests/wine/wine_faults.h), one line each
# in a record the whole run shares. More than the budget fails the run: a
# Wine that gets worse, or a fault of ours that looks like Wine's, must not
# hide in retries. The budget is set from the loaded runs in RELIABILITY.md.
wine_faults_budget=${TREVALO_WINE_FAULTS_BUDGET:-4}

wine_faults_begin() {  # RECORD-FILE
  export TREVALO_WINE_FAULTS=$1
  : > "$TREVALO_WINE_FAULTS"
}

wine_faults_end() {
  local count
  count=$(grep -c . "$TREVALO_WINE_FAULTS" || true)
  echo "Wine faults absorbed: $count (budget $wine_faults_budget)"
  sed 's/^/   /' "$TREVALO_WINE_FAULTS"
  if [ "$count" -gt "$wine_faults_budget" ]; then
    echo "FAILED: more of Wine's faults than the budget allows"
    return 1
  fi
}
