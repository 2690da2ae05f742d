#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing, so a second run does nothing. Needs root (or sudo). The names
# are the same on Debian 12 and 13: where a package carries its toolchain's
# version in its name, the unversioned one that follows the release's
# default stands here (libclang-rt-dev: the sanitizers' and libFuzzer's
# run-time of the release's clang).
set -euo pipefail

release=$(. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-unknown}")

packages=(
  cmake ninja-build git
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
  # Both loaders: the 64-bit one runs every program in the 64-bit prefix and
  # hands 32-bit ones to the 32-bit one (which installs, but cannot start, on
  # a kernel without 32-bit support: tools/session/windows-mode.sh tells).
  wine wine64 wine32:i386
  xvfb xdotool x11-utils imagemagick fonts-dejavu-core
  googletest
  clang libclang-rt-dev
  # The tree's one format (tests/tooling/format_test.py).
  clang-format
  osslsigncode openssl
  python3
  # Runs the 32-bit build where the kernel has no 32-bit support, registered
  # only inside a private namespace (tools/session/windows-mode.sh).
  qemu-user-static
  # nsis makes the installer the benchmarks compare with; xz gives them the
  # compressor's limit (a bare root has no xz-utils).
  nsis xz-utils
  # zopflipng recompresses the demo icon's images losslessly at build time.
  zopfli
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: $release, every package installed" >&2
  exit 0
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
# Plain lines on the standard error stream, the same at a terminal and in CI:
# what is installed, apt's summary of it, then a line for each tenth of the
# download and of the install (from apt's status lines, APT::Status-Fd), and
# the time it took. Everything else apt and dpkg say goes to a log, whose end
# is shown when they fail. Nothing asks a question (DEBIAN_FRONTEND, passed
# through sudo by env).
log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX")
begun=$(date +%s)
apt_failed() {  # WHAT
  tail -n 20 "$log" >&2
  echo "install-deps: $1 failed; all it said is in $log" >&2
  exit 1
}
# apt-get's output with its status lines among it: the progress as above, its
# summary lines kept, the rest into the log. mawk, the awk of a minimal
# Debian, reads a pipe in large blocks and so would show the progress in
# bursts; -W interactive makes it take each line as it comes (gawk does so
# anyway, and has no such option).
line_awk=(awk)
if awk -W version 2>&1 | grep -q '^mawk'; then line_awk=(awk -W interactive); fi
apt_progress() {
  "${line_awk[@]}" -v logfile="$log" '
    function show(phase, percent, what,   tenth) {
      tenth = int(percent / 10)
      if (phase == last && tenth <= shown) return
      last = phase
      shown = tenth
      printf "install-deps: %s %3d%%  %s\n", phase, tenth * 10, what > "/dev/stderr"
      fflush("/dev/stderr")
    }
    /^dlstatus:/ { split($0, f, ":"); show("downloading", f[3], f[4]); next }
    /^pmstatus:/ { split($0, f, ":"); show("installing ", f[3], f[4]); next }
    / newly installed, |^Need to get |^After this operation, / { print "install-deps: " $0 > "/dev/stderr" }
    { print >> logfile }'
}

echo "install-deps: $release, installing ${#missing[@]} packages and what they need: ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps: adding the i386 architecture (wine32)" >&2
  $sudo dpkg --add-architecture i386
fi
echo "install-deps: reading the package lists (apt-get update)" >&2
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q >>"$log" 2>&1 || apt_failed "apt-get update"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o APT::Status-Fd=1 \
  "${missing[@]}" 2>&1 | apt_progress || apt_failed "apt-get install"
echo "install-deps: installed in $(($(date +%s) - begun)) s (apt's output: $log)" >&2
