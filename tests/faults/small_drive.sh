#!/usr/bin/env bash
# Runs a Windows test program under Wine with a small tmpfs mapped as drive
# T: of the prefix, so a test can fill a real disk:
#   small_drive.sh WINE-RUN STATE-DIR PROGRAM.exe [ARGS...]
# The program finds the drive in TREVALO_SMALL_DRIVE ("T:"). Mounting needs
# root (or sudo without a password); without it the variable stays unset and
# the tests that need the drive say so and skip.
set -euo pipefail
run=$1
state=$(realpath -m "$2")
shift 2

mount_point="$state/small-drive"
link="$state/prefix/dosdevices/t:"
size=$((2 * 1024 * 1024))

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo -n "$@"; fi
}

# The prefix (and its dosdevices folder) exists after its first use.
[ -d "$state/prefix/dosdevices" ] || "$run" "$state" cmd.exe /c exit 0 >/dev/null 2>&1 || true
mkdir -p "$mount_point"
mountpoint -q "$mount_point" && as_root umount "$mount_point" 2>/dev/null || true
if as_root mount -t tmpfs -o "size=$size,mode=0777" trevalo-small-drive "$mount_point" 2>/dev/null; then
  cleanup() {
    rm -f "$link"
    as_root umount "$mount_point" 2>/dev/null || true
  }
  trap cleanup EXIT
  ln -sfn "$mount_point" "$link"
  export TREVALO_SMALL_DRIVE="T:"
  echo "small_drive.sh: a $size-byte tmpfs is drive T:"
else
  echo "small_drive.sh: cannot mount a tmpfs here (needs root or sudo); the full-disk test will skip"
fi
"$run" "$state" "$@"
