#!/usr/bin/env bash
# The one test command. On a fresh Debian 12 or 13 machine (as root, or with sudo)
# it installs what is missing, builds everything and runs every suite:
#   1. the Windows build under Wine (pure logic, Windows calls, GDI, window),
#      in a 64-bit prefix, in one of three modes (tools/session/windows-mode.sh):
#      wow64     the 32-bit build, as the installer runs on Windows 10/11 x64:
#                first its 32-bit stage (tools/session/wow64-stage.sh), then the rest;
#      emulated  where the kernel cannot run 32-bit code but qemu can: every
#                test on the x86-64 build of the same sources, then the
#                32-bit stage under emulation;
#      x64       where neither can (or TREVALO_MODE=x64): the x86-64 build;
#                the 32-bit build is still made, its files are checked, and
#                what needs it to run is listed at the end;
#   2. the pure logic natively under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. the same natively under ThreadSanitizer;
#   4. each fuzz target for a short while under libFuzzer (tools/fuzz.sh).
# Exits non-zero on the first failure.
# TREVALO_TEST_PART runs less where time is short (tools/release-stage.sh on
# a slow machine), and the closing lines say what was left out:
#   all      (the default) everything above;
#   windows  the Windows builds and the Windows tests (1.), with the checks
#            of the built files (size, link layout, exception run-time);
#   build    the Windows builds and those checks alone (CTest label host).
source "$(dirname "$0")/preamble.sh"
source tools/session/ctest-run.sh

part=${TREVALO_TEST_PART:-all}
case "$part" in
  all) left_out="" ;;
  windows) left_out="the native suites under sanitizers and the fuzzing" ;;
  build) left_out="the Windows tests under Wine (but the checks of the built files), the native suites under sanitizers and the fuzzing" ;;
  *) echo "TREVALO_TEST_PART: no part '$part' (all, windows or build)" >&2; exit 2 ;;
esac

# Every test program's closing record, and each suite's counts from them.
export TREVALO_VERDICT_LOG=$PWD/build/verdicts.log TREVALO_SUITES_LOG=$PWD/build/suites.log
mkdir -p build
: >"$TREVALO_VERDICT_LOG"
: >"$TREVALO_SUITES_LOG"
suites_end() {
  echo "== What each suite ran (test programs under CTest; test cases from their closing records):"
  sed 's/^/   /' "$TREVALO_SUITES_LOG"
}

# Each stage says its name as it begins and its time as it ends (the next
# stage's beginning, or stages_end); stages_end then lists every stage's
# time and the whole run's, install-deps included.
stage_name=""
stage_begun=0
stage_times=()
minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
stage_done() {
  [ -n "$stage_name" ] || return 0
  local took=$((SECONDS - stage_begun))
  echo "== $stage_name: done in $(minutes "$took")"
  stage_times+=("$(minutes "$took")  $stage_name")
  stage_name=""
}
stage() {  # NAME
  stage_done
  stage_name=$1
  stage_begun=$SECONDS
  echo "== $1"
}
stages_end() {
  stage_done
  echo "== Time of each stage:"
  printf '   %s\n' "${stage_times[@]}"
  echo "   $(minutes "$SECONDS")  in all"
}

# A build folder configured with a vendor's payload (TREVALO_PAYLOAD_DIR)
# is tested with it: the end-to-end tests install those files and hold the
# installed ones to them byte for byte. What needs the demo programs is
# left to a demo build, and said in one line.
payload_note() {  # BUILD
  local chosen
  chosen=$(head -n 1 "$1/payload/payload-choice.txt" 2>/dev/null) || return 0
  [ -n "$chosen" ] && [ "$chosen" != demo ] || return 0
  echo "== Payload of $1: the vendor's files in $chosen, installed and held to those files by the end-to-end" \
    "tests; left to a demo build (TREVALO_PAYLOAD_DIR empty): starting the installed TREVALO.exe and the" \
    "uninstall round trip (round_trip_test), which need the demo programs"
}
payload_notes() {
  payload_note build/win
  [ "$trevalo_mode" = wow64 ] || payload_note build/win64
}

# The build folders this run uses, its own until it ends.
held=(build/win)
[ "$trevalo_mode" = wow64 ] || held+=(build/win64)
[ "$part" != all ] || held+=(build/native-address build/native-thread)
hold_build "${held[@]}"

stage "Windows build (mingw-w64, i686)"
windows_build build/win cmake/mingw-i686.cmake
if [ "$trevalo_mode" != wow64 ]; then
  stage "Windows build (mingw-w64, x86-64)"
  windows_build build/win64 cmake/mingw-x86_64.cmake -DTREVALO_I686_BUILD="$PWD/build/win"
fi

if [ "$part" = build ]; then
  stage "Checks of the built files (part build)"
  run_ctest --test-dir build/win --output-on-failure -j "$(nproc)" -L host
  stages_end
  suites_end
  echo "== Left out (part build): $left_out"
  echo "The tests of part build passed (mode $trevalo_mode)."
  exit 0
fi

stage "Windows tests under Wine (mode $trevalo_mode)"
payload_notes
wine_faults_begin "$PWD/build/wine-faults.log"
not_run=""
case "$trevalo_mode" in
  wow64)
    source tools/session/wine-session.sh build/win/wine
    bash tools/session/wow64-stage.sh
    stage "The other tests of the 32-bit build"
    run_ctest --test-dir build/win --output-on-failure -j "$(nproc)" -LE wow64 ;;
  emulated|x64)
    # Host tools on the real 32-bit files, then every test of the x86-64 build.
    (
      source tools/session/wine-session.sh build/win64/wine
      run_ctest --test-dir build/win --output-on-failure -j "$(nproc)" -L host
      run_ctest --test-dir build/win64 --output-on-failure -j "$(nproc)" -LE host
    )
    not_run=$(ctest_names build/win -LE host)
    if [ "$trevalo_mode" = emulated ]; then
      stage "The 32-bit stage under emulation"
      "$trevalo_emulation" bash tools/session/wow64-stage.sh --emulated
      ran=$(ctest_names build/win -L wow64 -LE native_only)
      not_run=$(grep -vxF -f <(printf '%s\n' "$ran") <<<"$not_run" || true)
    fi
    not_run=$(tr '\n' ' ' <<<"$not_run") ;;
esac

if [ "$part" = all ]; then
  for sanitize in address,undefined thread; do
    dir="build/native-${sanitize%%,*}"
    stage "Native tests with -fsanitize=$sanitize"
    native_build "$dir" "$sanitize"
    run_ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
  done

  stage "Fuzzing (libFuzzer with ASan+UBSan), 15 s per target"
  bash tools/fuzz.sh 15
fi

if [ -n "$not_run" ]; then
  echo "== Not run as 32-bit code in mode $trevalo_mode (their x86-64 builds ran):"
  echo "   $not_run"
fi
stages_end
wine_faults_end
suites_end
payload_notes
if [ -n "$left_out" ]; then
  echo "== Left out (part $part): $left_out"
  echo "The tests of part $part passed (mode $trevalo_mode)."
else
  echo "All tests passed (mode $trevalo_mode)."
fi
