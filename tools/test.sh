#!/usr/bin/env bash
# The one test command. On a fresh Debian 12 machine (as root, or with sudo)
# it installs what is missing, builds everything and runs every suite:
#   1. the Windows build under Wine (pure logic, Windows calls, GDI, window);
#   2. the pure logic natively under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. the same natively under ThreadSanitizer;
#   4. each fuzz target for a short while under libFuzzer (tools/fuzz.sh).
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

echo "== Windows build (mingw-w64, i686)"
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win

echo "== Windows tests under Wine"
source tools/wine-session.sh build/win/wine
ctest --test-dir build/win --output-on-failure -j "$(nproc)"

for sanitize in address,undefined thread; do
  dir="build/native-${sanitize%%,*}"
  echo "== Native tests with -fsanitize=$sanitize"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALO_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
done

echo "== Fuzzing (libFuzzer with ASan+UBSan), 15 s per target"
bash tools/fuzz.sh 15

echo "All tests passed."
