#!/usr/bin/env bash
# The benchmark command (not part of the tests). On a fresh Debian 12 or 13 machine
# (as root, or with sudo) it installs what is missing, builds the installer
# and the programs in bench/, runs them under Wine in a prefix of their own
# (build/win/bench-wine; build/win64/bench-wine in the x64 mode, where the
# x86-64 build is measured) on an Xvfb screen of their own, and prints its
# mode and one table: every figure's median, min and max over repeated runs,
# its goal and whether the median meets it. Exits 1 only when a benchmark cannot run; a
# missed goal is reported in the table and its last line.
# Takes a few minutes; the machine should be otherwise idle for steady figures.
# TREVALO_BENCH_QUICK=1 runs every benchmark with fewer rounds: the same
# table, every row, to show that each still runs; goals are judged on full
# runs. Each program says what it measures as it goes (its PROGRESS lines,
# shown at once; a long phase every 5 s), so no step is silent for long.
source "$(dirname "$0")/preamble.sh"
build=$trevalo_build
# Its folders are its own until it ends (build/win too in the x64 mode,
# where the 32-bit installer is built for the download sizes).
[ "$build" = build/win ] || hold_build build/win
hold_build "$build"

echo "== Windows build ($trevalo_toolchain)" >&2
windows_configure "$build" "$trevalo_toolchain"
cmake --build "$build" --target bench >&2

# An Xvfb screen of its own (the start-up and first-frame figures read the
# screen, so no other window may cover the installer's) and a wineserver for
# the prefix.
unset DISPLAY
state=$build/bench-wine
echo "== Wine prefix and X server for the benchmarks ($state)" >&2
source tools/session/heartbeat.sh
heartbeat_start "the Wine session (its first run makes the prefix)"
source tools/session/wine-session.sh "$state"
heartbeat_stop

figures=$build/bench/figures.txt
: >"$figures"
# A program's output without Wine's CR, its PROGRESS lines shown at once on
# standard error, the rest passed on.
progress_apart() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    case $line in
      PROGRESS$'\t'*) echo "   ${line#PROGRESS$'\t'}" >&2 ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
}

# run_benches BUILD LABEL PROGRAMS...: each program's figures into $figures,
# the figure names and notes marked with LABEL when one is given.
run_benches() {
  local from=$1 label=$2
  shift 2
  for program in "$@"; do
    echo "== $program${label:+ ($label)}" >&2
    # Wine's own chatter goes to the log; a program that cannot measure says
    # why on its last line there. A crash would wait for Wine's debugger, so
    # each program has a time limit. Wine's console ends lines with CR LF.
    log="$from/bench/$program.log"
    if ! timeout 1200 tools/session/wine-run "$state" "$from/bench/$program.exe" 2>"$log" | progress_apart >"$log.figures"; then
      echo "$program failed:" >&2
      grep -v '^wine: ' "$log" | tail -n 5 >&2
      exit 1
    fi
    if [ -n "$label" ]; then
      sed -e "s/^\(FIGURE\t[^\t]*\)/\1, $label/" -e "s/^NOTE\t/NOTE\t$label: /" \
        -e "s/^STEP\t/STEP\t$label: /" "$log.figures" >>"$figures"
    else
      cat "$log.figures" >>"$figures"
    fi
  done
}

# The payload this build folder carries: the demo's, or the vendor's folder
# its configure step was given (then its figures say so).
payload=$(python3 bench/sizes.py payload "$build")
echo "== $build carries the $payload" >&2
label=""
[ "$payload" = "demo payload" ] || label=$payload
run_benches "$build" "$label" size_bench install_bench window_bench process_bench
rows=$build/bench/sizes.json
rm -f "$rows"
# What users download is the 32-bit installer, so its size is what is set
# beside NSIS's, in both modes: reading a file needs no 32-bit code to run.
ship=build/win
if [ "$trevalo_mode" != wow64 ]; then
  echo "== 32-bit build, for the download sizes" >&2
  cmake -S . -B "$ship" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$ship" --target TREVALO-Setup >&2
fi
# NSIS packs the files the measured installer carries, read from it; the
# measure stops when they are not the payload its build chose.
echo "== NSIS installer of the payload the installer carries and xz -9e of it, for the download size" >&2
python3 bench/sizes.py measure "$figures" "$(python3 bench/sizes.py payload "$ship")" "$ship" "$rows" 1.06
python3 bench/sizes.py decoder "$figures" "$ship/TREVALO-Setup.map"

# A realistic payload: two stripped Windows DLLs from Debian's Wine (i386)
# standing in for a 2.3 MB application and a 1.7 MB uninstaller, with the
# demo icon. Their DLL flag is cleared so the vendor check takes them for
# programs; nothing runs them.
real_files=$build/bench/realistic-payload
real_build=$build/bench/realistic-build
wine_dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
mkdir -p "$real_files"
i686-w64-mingw32-strip -o "$real_files/TREVALO.exe" "$wine_dlls/mshtml.dll"
i686-w64-mingw32-strip -o "$real_files/Uninstall.exe" "$wine_dlls/windowscodecs.dll"
# The demo icon is built whichever payload the folder carries.
cmake --build "$ship" --target trevalo_demo_icon >&2
cp "$ship/demo/TREVALO.ico" "$real_files/TREVALO.ico"
python3 - "$real_files/TREVALO.exe" "$real_files/Uninstall.exe" <<'EOF'
import struct, sys
for path in sys.argv[1:]:
    data = bytearray(open(path, "rb").read())
    header = struct.unpack_from("<I", data, 0x3C)[0]
    flags = struct.unpack_from("<H", data, header + 22)[0]
    struct.pack_into("<H", data, header + 22, flags & ~0x2000)
    open(path, "wb").write(data)
EOF
echo "== Windows build with the realistic payload" >&2
cmake -S . -B "$real_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$trevalo_toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DTREVALO_PAYLOAD_DIR="$real_files" 2>&1 | grep '^-- Payload' >&2
cmake --build "$real_build" --target bench >&2
run_benches "$real_build" "realistic payload" size_bench install_bench process_bench
ship_real=$real_build
if [ "$trevalo_mode" != wow64 ]; then
  ship_real=$build/bench/realistic-build-i686
  echo "== 32-bit build with the realistic payload, for the download sizes" >&2
  cmake -S . -B "$ship_real" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTREVALO_PAYLOAD_DIR="$real_files" >/dev/null
  cmake --build "$ship_real" --target TREVALO-Setup >&2
fi
echo "== NSIS installer of the realistic payload and xz -9e of it, for the download size" >&2
python3 bench/sizes.py measure "$figures" "realistic payload" "$ship_real" "$rows" 0.97
python3 bench/sizes.py chart "$rows" "$build/bench/sizes.png"
echo "Chart: $build/bench/sizes.png" >&2

echo >&2
if [ "${TREVALO_BENCH_QUICK:-0}" != 0 ]; then
  echo "Quick run (TREVALO_BENCH_QUICK=1): every figure from fewer rounds; goals are judged on full runs"
fi
if [ "$trevalo_mode" = wow64 ]; then
  echo "Mode wow64: the 32-bit installer in a 64-bit Wine prefix"
else
  echo "Mode x64: the x86-64 build (this machine cannot run the 32-bit one; its figures differ from the shipped installer's)"
fi
echo "Payload: $build carries the $payload${label:+ (its figures say so)}; the realistic payload is built beside it"
python3 bench/report.py "$figures"
