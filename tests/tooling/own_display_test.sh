#!/usr/bin/env bash
# The X server a session gets is its own (tools/session/own-display.sh): beside
# another run's Xvfb, which holds a display number in another mount
# namespace (as another container or chroot would, unseen in our /tmp), the
# session takes another number, the socket behind it is its Xvfb's, and
# only a client with its cookie gets in. A display number whose socket is
# another process's is refused.
#   own_display_test.sh SOURCE_DIR WORK_DIR
# Ends with the closing record tests/support/verdict.py reads.
set -euo pipefail
source "$1/tools/session/own-display.sh"
work=$2
rm -rf "$work" && mkdir -p "$work"
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "SKIP: needs root and a mount namespace (none inside a chroot) to stand in for another container's X server"
  echo "TREVALO-TEST-END ran=1 failed=0 skipped=1"
  exit 77
fi
failures=0 checks=0
check() {  # WHAT COMMAND...
  checks=$((checks + 1))
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# Another run's server, in a /tmp of its own: its number comes from its
# own -displayfd, and nothing of it is in our /tmp.
mkfifo "$work/other.fd"
unshare --mount bash -c 'mount -t tmpfs tmpfs /tmp && exec Xvfb -displayfd 3 -nolisten tcp' \
  3>"$work/other.fd" </dev/null >"$work/other.log" 2>&1 &
other=$!
trap 'kill "$other" ${own_display_xvfb:-} 2>/dev/null || true' EXIT
read -r -t 30 other_display <"$work/other.fd"
check "the other run's server is hidden from our /tmp" test ! -e "/tmp/.X11-unix/X$other_display"

unset DISPLAY XAUTHORITY
own_display_xvfb=""
check "an own display starts" own_display_start "$work/own"
check "it is not the other run's number" test "${DISPLAY:-}" != ":$other_display"
check "the socket behind it is our Xvfb's" own_display_owns "${DISPLAY#:}" "$own_display_xvfb"
not() { ! "$@"; }
check "the other run's socket is not ours" not own_display_owns "$other_display" "$own_display_xvfb"
answers() { timeout 10 xdpyinfo >/dev/null 2>&1; }
check "our cookie gets in" answers
check "no cookie, no way in" not env XAUTHORITY=/dev/null bash -c "$(declare -f answers); answers"

echo "TREVALO-TEST-END ran=$checks failed=$failures skipped=0"
if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "every check passed"
