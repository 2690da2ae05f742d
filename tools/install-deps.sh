#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing, so a second run does nothing. Needs root (or sudo).
set -euo pipefail

packages=(
  cmake ninja-build git
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
  # Both loaders: the 64-bit one runs every program in the 64-bit prefix and
  # hands 32-bit ones to the 32-bit one (which installs, but cannot start, on
  # a kernel without 32-bit support: tools/windows-mode.sh tells).
  wine wine64 wine32:i386
  xvfb xdotool x11-utils imagemagick fonts-dejavu-core
  googletest
  clang libclang-rt-14-dev
  osslsigncode openssl
  python3
  # apt-get source fetches xz-utils (the payload decoder) and dpkg-source
  # unpacks it; nsis makes the installer the benchmarks compare with.
  dpkg-dev nsis
)

# apt-get source needs deb-src entries: the same suites as the binary ones.
sources_file=/etc/apt/sources.list.d/trevalo-deb-src.sources
need_sources=0
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_sources=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && [ $need_sources -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
if [ $need_sources -eq 1 ]; then
  echo "Adding deb-src entries: $sources_file"
  $sudo tee "$sources_file" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $sudo apt-get update -qq
  [ ${#missing[@]} -eq 0 ] && exit 0
fi

echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
