#!/usr/bin/env bash
# The benchmark command (not part of the tests). On a fresh Debian 12 machine
# (as root, or with sudo) it installs what is missing, builds the installer
# and the programs in bench/, runs them under Wine in a prefix of their own
# (build/win/bench-wine; build/win64/bench-wine in the x64 mode, where the
# x86-64 build is measured) on an Xvfb screen of their own, and prints its
# mode and one table: every figure's median, min and max over repeated runs,
# its goal and whether the median meets it. Exits 1 only when a benchmark cannot run; a
# missed goal is reported in the table and its last line.
# Takes a few minutes; the machine should be otherwise idle for steady figures.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
source tools/windows-mode.sh
build=$trevalo_build

echo "== Windows build ($trevalo_toolchain)" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$trevalo_toolchain" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench >&2

# An Xvfb screen of its own (the start-up figure reads the screen, so no
# other window may cover the installer's) and a wineserver for the prefix.
unset DISPLAY
state=$build/bench-wine
source tools/wine-session.sh "$state"

figures=$build/bench/figures.txt
: >"$figures"
for program in size_bench install_bench window_bench process_bench; do
  echo "== $program" >&2
  # Wine's own chatter goes to the log; a program that cannot measure says
  # why on its last line there. A crash would wait for Wine's debugger, so
  # each program has a time limit. Wine's console ends lines with CR LF.
  log="$build/bench/$program.log"
  if ! timeout 1200 tools/wine-run "$state" "$build/bench/$program.exe" 2>"$log" | tr -d '\r' >>"$figures"; then
    echo "$program failed:" >&2
    grep -v '^wine: ' "$log" | tail -n 5 >&2
    exit 1
  fi
done
echo >&2
if [ "$trevalo_mode" = wow64 ]; then
  echo "Mode wow64: the 32-bit installer in a 64-bit Wine prefix"
else
  echo "Mode x64: the x86-64 build (this machine cannot run the 32-bit one; its figures differ from the shipped installer's)"
fi
python3 bench/report.py "$figures"
