# Sourced by the scripts that run CTest: run_ctest runs it with its
# arguments and then fails on any test it reported as not run, unless this
# kind of machine is expected to skip that one (CTest alone counts a skip as
# no failure).
#   source tools/ctest-run.sh; run_ctest --test-dir build/win -L wow64

# Skips this kind of machine is expected to have, each with its reason.
expected_skip() {  # TEST-NAME
  case "$1" in
    # The full-disk case mounts a small tmpfs as drive T:, which needs root
    # or password-less sudo.
    file_fault_test) [ "$(id -u)" != 0 ] && ! sudo -n true 2>/dev/null ;;
    *) return 1 ;;
  esac
}

run_ctest() {
  local log skipped name status=0
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log" || status=$?
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Not Run\|Disabled\))$/\1/p' "$log")
  rm -f "$log"
  [ "$status" = 0 ] || return "$status"
  for name in $skipped; do
    if expected_skip "$name"; then
      echo "   skipped as expected on this machine: $name"
    else
      echo "FAILED: $name was skipped, but this machine can run it"
      return 1
    fi
  done
}
