#!/usr/bin/env bash
# The test command on the other Debian release (12 "bookworm" <-> 13
# "trixie"; RELEASE names one of them), in a root of that release that
# debootstrap makes from this machine's own apt sources: the same mirrors,
# components and keyring, so a proxy or mirror this machine uses is kept
# and no package host is named here. .ci/run runs it beside the test command;
# it also runs alone, as root:
#   bash tools/release-stage.sh [RELEASE] [--part all|windows|build | --bench [--quick]]
# --part (tools/test.sh's TREVALO_TEST_PART) runs less where time is short;
# --bench runs the benchmark command (tools/bench.sh) there instead, and
# --quick its quick mode (TREVALO_BENCH_QUICK=1: every row, fewer rounds).
#
# The root is kept between runs in /var/cache/trevalo-ci/roots/RELEASE,
# outside any clone, and is brought up to date when the package list
# (tools/install-deps.sh) changes; a machine without one makes it anew.
# The packages are installed with this machine's network; the tests then run
# on a copy of this work tree inside the root, in namespaces of their own
# (mount, process, and a network of loopback alone, so an X server or a
# wineserver of another run on the machine is neither seen nor reached).
# Inside a chroot the kernel refuses new user namespaces, so the emulated
# mode cannot be had there: the mode line says which mode the root allows.
# TREVALO_STAGE_MODE asks the root for a mode (tools/test.sh's TREVALO_MODE),
# e.g. x64 to time here what a machine without 32-bit support would run.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/session/heartbeat.sh

host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
release="" part=all command=test quick=0
while [ $# -gt 0 ]; do
  case "$1" in
    --part) part=${2:-}; shift 2 ;;
    --bench) command=bench; shift ;;
    --quick) quick=1; shift ;;
    bookworm|trixie) release=$1; shift ;;
    *) echo "usage: tools/release-stage.sh [bookworm|trixie] [--part all|windows|build | --bench [--quick]]" >&2; exit 2 ;;
  esac
done
if [ "$quick" = 1 ] && [ "$command" != bench ]; then
  echo "release-stage: --quick goes with --bench" >&2
  exit 2
fi
case "$part" in all|windows|build) ;; *) echo "release-stage: no part '$part' (all, windows or build)" >&2; exit 2 ;; esac
if [ -z "$release" ]; then
  case "$host" in
    bookworm) release=trixie ;;
    trixie) release=bookworm ;;
    *) echo "release-stage: this machine runs '${host:-an unknown release}', neither Debian 12 nor 13: name the release" >&2; exit 2 ;;
  esac
fi
fail() { echo "release-stage: cannot test on Debian $release here: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "making and entering a root needs root"
# What this script itself runs on the machine (the rest is the root's).
needed=()
for tool in python3 debootstrap; do command -v "$tool" >/dev/null || needed+=("$tool"); done
if [ ${#needed[@]} -gt 0 ]; then
  echo "== release-stage: installing ${needed[*]}"
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${needed[@]}"; } >/dev/null 2>&1 ||
    fail "${needed[*]} could not be installed (apt-get install ${needed[*]})"
fi

# This machine's Debian entries (deb822 .sources and one-line .list files):
# one line each, "URI<TAB>SUITE<TAB>COMPONENTS<TAB>SIGNED-BY", for the suites
# of its own release (codename, -updates, -security).
host_entries() {
  python3 - "$host" <<'PY'
import glob, re, sys
host = sys.argv[1]
suites = {host, host + "-updates", host + "-security"}
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                fields[key] += " " + line.strip()
                continue
            key, _, value = line.partition(":")
            key = key.strip().lower()
            fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes").lower() == "no":
            continue
        for uri in fields.get("uris", "").split():
            for suite in fields.get("suites", "").split():
                if suite in suites:
                    print("\t".join((uri, suite, fields.get("components", "main"), fields.get("signed-by", ""))))
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        line = line.split("#", 1)[0].strip()
        match = re.match(r"^deb\s+(?:\[([^]]*)\]\s+)?(\S+)\s+(\S+)\s+(.*)$", line)
        if not match or match.group(3) not in suites:
            continue
        signed = re.search(r"signed-by=(\S+)", match.group(1) or "")
        print("\t".join((match.group(2), match.group(3), match.group(4), signed.group(1) if signed else "")))
PY
}

# The apt proxy this machine uses, if any, for debootstrap and the root.
proxy=$(apt-config dump Acquire::http::Proxy 2>/dev/null | sed -n 's/^Acquire::http::Proxy "\(.*\)";$/\1/p' | head -n 1)

cache=/var/cache/trevalo-ci
root=$cache/roots/$release
mkdir -p "$cache/roots"

# The root's recipe: what it is made from and what it must hold. A change
# of either brings the root up to date.
entries=$(host_entries) || fail "this machine's apt sources could not be read"
[ -n "$entries" ] || fail "no Debian entry for $host in this machine's apt sources to derive $release's from"
mirror=$(awk -F'\t' -v s="$host" '$2 == s { print $1; exit }' <<<"$entries")
[ -n "$mirror" ] || fail "no entry for the suite $host in this machine's apt sources"
keyring=$(awk -F'\t' -v s="$host" '$2 == s { print $4; exit }' <<<"$entries")
sources=$(while IFS=$'\t' read -r uri suite components signed; do
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n' "$uri" "${suite/#$host/$release}" "$components"
  [ -n "$signed" ] && printf 'Signed-By: %s\n' "$signed"
  echo
done <<<"$entries")
stamp=$(printf '%s\n%s\n' "$sources" "$proxy" | cat - tools/install-deps.sh | sha256sum | cut -d' ' -f1)

timed() {  # WHAT COMMAND...: runs it and says how long it took
  local what=$1 begun=$SECONDS
  shift
  "$@"
  echo "== release-stage: $what in $(((SECONDS - begun) / 60)) min $(((SECONDS - begun) % 60)) s"
}

# Runs COMMAND in the root with /proc, /dev and a private /tmp, in a mount
# namespace of its own (the mounts end with it). With --offline also in
# new process and network namespaces: loopback only.
in_root() {  # [--offline] COMMAND...
  local namespaces=(--mount) net_up=""
  if [ "$1" = --offline ]; then
    namespaces+=(--net --pid --fork)
    net_up="if command -v ip >/dev/null; then ip link set lo up; fi;"
    shift
  fi
  unshare "${namespaces[@]}" bash -c "$net_up"'
    set -e
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root CI="${CI:-}" \
      ${TREVALO_STAGE_MODE:+TREVALO_MODE="$TREVALO_STAGE_MODE"} \
      ${TREVALO_BENCH_QUICK:+TREVALO_BENCH_QUICK="$TREVALO_BENCH_QUICK"} "$@"
  ' in_root "$root" "$@"
}

make_root() {
  local new
  new=$(mktemp -d "$cache/roots/.$release.XXXXXX")
  chmod 755 "$new"  # the root's /: apt's own user must get in
  echo "== release-stage: making a Debian $release root from $mirror (debootstrap, log $new.log)"
  heartbeat_start debootstrap "$new.log"
  if ! http_proxy=$proxy debootstrap --variant=minbase ${keyring:+--keyring="$keyring"} \
      "$release" "$new" "$mirror" >"$new.log" 2>&1; then
    heartbeat_stop
    tail -n 3 "$new.log" >&2
    rm -rf "$new"
    fail "debootstrap could not make the root (no network, or no $release at $mirror?): $new.log"
  fi
  heartbeat_stop
  rm -rf "$root" && mv "$new" "$root" && mv "$new.log" "$root.log"
}

refresh_root() {
  rm -f "$root/etc/apt/sources.list"
  printf '%s' "$sources" >"$root/etc/apt/sources.list.d/debian.sources"
  if [ -n "$proxy" ]; then
    printf 'Acquire::http::Proxy "%s";\n' "$proxy" >"$root/etc/apt/apt.conf.d/01proxy"
  fi
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/var/tmp/trevalo-deps"
  cp tools/install-deps.sh "$root/var/tmp/trevalo-deps/"
  in_root bash -c 'apt-get update -qq && bash /var/tmp/trevalo-deps/install-deps.sh' ||
    fail "the packages could not be installed in the root"
  echo "$stamp" >"$root/.trevalo-stamp"
}

begun=$SECONDS
# Runs test in the same root at the same time, each holding its lock
# (ROOT.lock) shared. One run at a time looks at the root (ROOT.check.lock),
# and a run that must make it or bring it up to date also takes the root's
# lock alone, waiting for the runs in it to end; the others wait only for
# that change.
exec 7>"$cache/$release.check.lock" 9>"$cache/$release.lock"
if ! flock -n -x 7; then
  echo "== release-stage: another run is making or updating the Debian $release root; waiting for it"
  heartbeat_start "waiting for the root"
  flock -x 7
  heartbeat_stop
fi
if [ ! -f "$root/.trevalo-made" ] || [ "$(cat "$root/.trevalo-stamp" 2>/dev/null)" != "$stamp" ]; then
  if ! flock -n -x 9; then
    echo "== release-stage: the Debian $release root is to change; waiting for the runs in it to end"
    heartbeat_start "waiting for the runs in the root"
    flock -x 9
    heartbeat_stop
  fi
  if [ ! -f "$root/.trevalo-made" ]; then
    timed "the root made" make_root
    touch "$root/.trevalo-made"
  fi
  if [ "$(cat "$root/.trevalo-stamp" 2>/dev/null)" != "$stamp" ]; then
    timed "the root's packages installed" refresh_root
  fi
fi
flock -s 9
flock -u 7
exec 7>&-
# Work trees of runs that were killed before they could remove their own:
# each run holds its tree's lock while it lives (below), so a tree whose
# lock nobody holds is a dead run's; one that has no lock file yet may be
# a run that is just starting, so only a day-old one goes.
for stale in "$root"/var/tmp/trevalo-stage.*; do
  [ -d "$stale" ] || continue
  if [ -f "$stale/.in-use" ]; then
    flock -n "$stale/.in-use" rm -rf "$stale" 2>/dev/null || true
  elif [ -n "$(find "$stale" -maxdepth 0 -mmin +1440)" ]; then
    rm -rf "$stale"
  fi
done
echo "== release-stage: Debian $(cat "$root/etc/debian_version") root ready in $(((SECONDS - begun) / 60)) min $(((SECONDS - begun) % 60)) s ($root)"

# A copy of this work tree (what git tracks, and new files it does not
# ignore), so the root's builds never touch this tree's.
work=$(mktemp -d "$root/var/tmp/trevalo-stage.XXXXXX")
trap 'rm -rf "$work"' EXIT
exec 8>"$work/.in-use"
flock 8
git ls-files -co --exclude-standard -z | tar --null -T - -cf - | tar -C "$work" -xf -
if [ "$command" = bench ]; then
  what="the benchmark command on Debian $release"
  [ "$quick" = 1 ] && what="the benchmark command's quick mode on Debian $release"
  echo "== release-stage: $what"
  TREVALO_BENCH_QUICK=$([ "$quick" = 1 ] && echo 1 || true) \
    timed "$what" in_root --offline bash -c 'cd "$1" && bash tools/bench.sh' stage "${work#"$root"}"
  exit 0
fi
echo "== release-stage: the test command on Debian $release (part $part)"
timed "the test command on Debian $release" \
  in_root --offline bash -c 'cd "$1" && TREVALO_TEST_PART="$2" bash tools/test.sh' stage "${work#"$root"}" "$part"
