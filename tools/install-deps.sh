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
  # a kernel without 32-bit support: tools/windows-mode.sh tells).
  wine wine64 wine32:i386
  xvfb xdotool x11-utils imagemagick fonts-dejavu-core
  googletest
  clang libclang-rt-dev
  osslsigncode openssl
  python3
  # Runs the 32-bit build where the kernel has no 32-bit support, registered
  # only inside a private namespace (tools/windows-mode.sh).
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
echo "install-deps: $release, installing ${#missing[@]} packages: ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
