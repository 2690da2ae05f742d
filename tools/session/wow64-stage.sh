#!/usr/bin/env bash
# The 32-bit stage: the cases of the 32-bit build (build/win) that carry the
# CTest label wow64, each a real run of the 32-bit code users get, under
# WoW64 in a 64-bit Wine prefix. Prints the time of one 32-bit program start
# and the stage's own time, so a slowdown shows.
#   tools/session/wow64-stage.sh
#       inside tools/test.sh's session of build/win/wine (mode wow64: this
#       machine runs 32-bit code itself);
#   tools/session/i386-emulation bash tools/session/wow64-stage.sh --emulated [CTEST OPTIONS...]
#       mode emulated: in a session of its own, where every 32-bit program
#       runs under qemu and takes a minute to start. The installer's children
#       are then 64-bit programs (the x86-64 build's stand-ins and launcher,
#       Windows' 64-bit reg.exe), which alone can keep within the step
#       limits, and every wait of the tests is longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/session/ctest-run.sh

how=natively
left_out=()
emulated=false
if [ "${1:-}" = --emulated ]; then
  emulated=true
  shift
fi
# What follows selects among the stage's cases (tools/check: -R NAME).
if $emulated; then
  # Cases that cannot run under qemu, each with its reason where its
  # folder's CMakeLists.txt in tests/ gives it the label native_only.
  left_out=(-LE native_only)
  how="under emulation"
  export TREVALO_CHILD_BUILD=$PWD/build/win64
  # Every wait of the tests 20 times longer, and every test's time limit 10
  # times: a 32-bit program takes a minute to start under qemu, and the
  # stage's cases take minutes each (the round trip, 2 s natively, 5.5 min
  # on a slow machine).
  export TREVALO_WAIT_SCALE=20 TREVALO_TIME_SCALE=10
  # The caller's session, if any, is the x86-64 build's prefix.
  unset TREVALO_WINE_SESSION
  made=$(date +%s)
  source tools/session/wine-session.sh build/win/wine
  echo "== 32-bit stage: the Wine session of build/win/wine ready in $(($(date +%s) - made)) s"
fi

# One start of a 32-bit program that only exits, timed from Linux.
begun=$(date +%s%N)
tools/session/wine-run build/win/wine build/win/tests/programs/runner_child.exe exit 0
start_ms=$((($(date +%s%N) - begun) / 1000000))
printf '== 32-bit stage (%s): one 32-bit program start took %d.%01d s\n' "$how" \
  $((start_ms / 1000)) $((start_ms % 1000 / 100))

begun=$(date +%s)
run_ctest --test-dir build/win --output-on-failure -L wow64 "${left_out[@]}" "$@"
if [ ${#left_out[@]} -gt 0 ]; then
  echo "== 32-bit stage: left out under emulation (label native_only, see tests/*/CMakeLists.txt):" \
    "$(ctest_names build/win -L native_only | tr '\n' ' ')"
fi
took=$(($(date +%s) - begun))
printf '== 32-bit stage (%s): passed in %d min %02d s\n' "$how" $((took / 60)) $((took % 60))
