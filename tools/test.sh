#!/usr/bin/env bash
# The one test command. On a fresh Debian 12 machine (as root, or with sudo)
# it installs what is missing, builds everything and runs every suite:
#   1. the Windows build under Wine (pure logic, Windows calls, GDI, window),
#      in a 64-bit prefix, in one of two modes (tools/windows-mode.sh):
#      wow64  the 32-bit build, as the installer runs on Windows 10/11 x64;
#      x64    where 32-bit code cannot run (or TREVALO_X64=1): the x86-64
#             build of the same sources; the 32-bit build is still made, its
#             files are checked, and what needs it to run is listed at the end;
#   2. the pure logic natively under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. the same natively under ThreadSanitizer;
#   4. each fuzz target for a short while under libFuzzer (tools/fuzz.sh).
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
source tools/windows-mode.sh

# Skips this kind of machine is expected to have, each with its reason; any
# other skipped test fails the run (CTest alone counts a skip as no failure).
expected_skip() {  # TEST-NAME
  case "$1" in
    # The full-disk case mounts a small tmpfs as drive T:, which needs root
    # or password-less sudo.
    file_fault_test) [ "$(id -u)" != 0 ] && ! sudo -n true 2>/dev/null ;;
    *) return 1 ;;
  esac
}

# ctest with its arguments, then a check of the tests it reported as not run.
run_ctest() {
  local log skipped name
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Not Run\|Disabled\))$/\1/p' "$log")
  rm -f "$log"
  for name in $skipped; do
    if expected_skip "$name"; then
      echo "   skipped as expected on this machine: $name"
    else
      echo "FAILED: $name was skipped, but this machine can run it"
      return 1
    fi
  done
}

windows_build() {  # FOLDER TOOLCHAIN [CMAKE OPTIONS...]
  local dir=$1 toolchain=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir"
}

echo "== Windows build (mingw-w64, i686)"
windows_build build/win cmake/mingw-i686.cmake
if [ "$trevalo_mode" = x64 ]; then
  echo "== Windows build (mingw-w64, x86-64)"
  windows_build build/win64 cmake/mingw-x86_64.cmake -DTREVALO_I686_BUILD="$PWD/build/win"
fi

echo "== Windows tests under Wine (mode $trevalo_mode)"
source tools/wine-session.sh "$trevalo_build/wine"
not_run=""
if [ "$trevalo_mode" = wow64 ]; then
  run_ctest --test-dir build/win --output-on-failure -j "$(nproc)"
else
  # Host tools on the real 32-bit files, then every test of the x86-64 build.
  run_ctest --test-dir build/win --output-on-failure -j "$(nproc)" -L host
  run_ctest --test-dir build/win64 --output-on-failure -j "$(nproc)" -LE host
  not_run=$(ctest --test-dir build/win -N -LE host | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')
fi

for sanitize in address,undefined thread; do
  dir="build/native-${sanitize%%,*}"
  echo "== Native tests with -fsanitize=$sanitize"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALO_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir"
  run_ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
done

echo "== Fuzzing (libFuzzer with ASan+UBSan), 15 s per target"
bash tools/fuzz.sh 15

if [ -n "$not_run" ]; then
  echo "== Not run in mode x64: these need the 32-bit programs to execute (their x86-64 builds ran):"
  echo "   $not_run"
fi
echo "All tests passed (mode $trevalo_mode)."
