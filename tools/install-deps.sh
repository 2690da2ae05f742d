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
  # Runs the 32-bit build where the kernel has no 32-bit support, registered
  # only inside a private namespace (tools/windows-mode.sh).
  qemu-user-static
  # apt-get source fetches xz-utils (the payload decoder) and dpkg-source
  # unpacks it; nsis makes the installer the benchmarks compare with.
  dpkg-dev nsis
  # zopflipng recompresses the demo icon's images losslessly at build time.
  zopfli
)

# apt-get source needs deb-src entries. They are made from this machine's own
# binary entries for its release (the same URIs, suites, components and
# keyring), so a mirror or a proxy set up here is kept and this file names no
# package host.
sources_file=/etc/apt/sources.list.d/trevalo-deb-src.sources
need_sources=0
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_sources=1
fi

# Prints a deb-src stanza for each enabled "deb" entry of this release, from
# deb822 files and one-line files alike. Other vendors' entries are left out:
# a binary-only repository would make apt-get update fail on its source index.
derive_deb_src() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 0
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources) cat "$f"; echo ;;
      # "deb [signed-by=K ...] URI SUITE COMPONENT..." as a deb822 stanza.
      *) awk '$1 == "deb" {
            i = 2; signed = ""
            if ($2 ~ /^\[/) {
              for (; i <= NF; i++) {
                o = $i; gsub(/[][]/, "", o)
                if (o ~ /^signed-by=/) { sub(/^signed-by=/, "", o); signed = o }
                if ($i ~ /\]$/) { i++; break }
              }
            }
            comps = ""; for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
            printf "Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n", $i, $(i + 1), comps
            if (signed != "") printf "Signed-By: %s\n", signed
            print ""
          }' "$f" ;;
    esac
  done | awk -v rel="$codename" '
    function flush(  n, s, i, keep) {
      if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "" && suites != "") {
        n = split(suites, s, " "); keep = ""
        for (i = 1; i <= n; i++)
          if (s[i] == rel || index(s[i], rel "-") == 1) keep = keep (keep == "" ? "" : " ") s[i]
        if (keep != "") {
          printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, keep, comps
          if (signed != "") printf "Signed-By: %s\n", signed
          print ""
        }
      }
      types = uris = suites = comps = signed = enabled = ""
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { next }  # a continued multi-line field (an inline key) is not needed
    {
      key = $1; sub(/:$/, "", key); val = $0; sub(/^[^:]*:[ \t]*/, "", val)
      if (key == "Types") types = val
      else if (key == "URIs") uris = val
      else if (key == "Suites") suites = val
      else if (key == "Components") comps = val
      else if (key == "Signed-By") signed = val
      else if (key == "Enabled") enabled = tolower(val)
    }
    END { flush() }'
}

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
  stanzas=$(derive_deb_src)
  if [ -z "$stanzas" ]; then
    echo "No binary package entries for this release were found in /etc/apt; add deb-src entries by hand." >&2
    exit 1
  fi
  printf '%s\n' "$stanzas" | $sudo tee "$sources_file" >/dev/null
  $sudo apt-get update -qq
  [ ${#missing[@]} -eq 0 ] && exit 0
fi

echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
