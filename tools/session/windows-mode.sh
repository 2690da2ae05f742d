# Sourced by the scripts that build and run the Windows programs: finds out
# how this machine can run 32-bit x86 code, chooses the mode and says so in
# one line on standard error.
#   source tools/session/windows-mode.sh
#
# wow64     32-bit code runs here: the 32-bit build (build/win) runs in a
#           64-bit Wine prefix, as the installer runs under WoW64 on Windows
#           10/11 x64.
# emulated  it does not, but qemu-i386-static can run it in a private
#           namespace (tools/session/i386-emulation): every test runs on the x86-64
#           build of the same sources (build/win64), and the 32-bit build's
#           cases (CTest label wow64) run again, under emulation, as 32-bit
#           code under WoW64 with 64-bit children.
# x64       neither: the x86-64 build runs every test; the 32-bit build is
#           still made and its files are checked.
# TREVALO_MODE=wow64|emulated|x64 asks for a mode (TREVALO_X64=1 for x64);
# one the machine cannot run is refused.
#
# Sets trevalo_mode, trevalo_build (the build whose programs run every test),
# trevalo_toolchain (its toolchain file) and trevalo_emulation (the command
# that runs another under emulation).

# Tries to run a 32-bit Linux program: the 32-bit dynamic loader that Wine's
# 32-bit packages bring, or else a 93-byte program that only exits 0 (one
# ELF header, one loadable segment, then "mov eax,1; xor ebx,ebx; int 0x80").
# A kernel without IA-32 emulation refuses either ("Exec format error"), and
# then Wine's 32-bit loader cannot start.
trevalo_runs_32bit_code() {
  if [ -x /lib/ld-linux.so.2 ]; then
    /lib/ld-linux.so.2 --version >/dev/null 2>&1
    return
  fi
  local probe status=0
  mkdir -p build && probe=$(mktemp build/ia32-probe.XXXXXX) || return 1
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'`
        `'\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'`
        `'\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x28\x00'`
        `'\x00\x00\x00\x00'`
        `'\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'`
        `'\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'`
        `'\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
  chmod +x "$probe"
  "$probe" >/dev/null 2>&1 || status=$?
  rm -f "$probe"
  return "$status"
}

trevalo_emulation=$(dirname "${BASH_SOURCE[0]}")/i386-emulation

# Whether the probe runs under emulation; says why not on standard error.
trevalo_emulation_works() {
  [ -x /usr/bin/qemu-i386-static ] || { echo "qemu-i386-static is not installed" >&2; return 1; }
  "$trevalo_emulation" bash -c "$(declare -f trevalo_runs_32bit_code); trevalo_runs_32bit_code" 2>&1 >/dev/null
}

trevalo_mode_asked=${TREVALO_MODE:-}
[ "${TREVALO_X64:-}" = 1 ] && trevalo_mode_asked=x64
case "$trevalo_mode_asked" in
  x64)
    trevalo_mode=x64
    trevalo_mode_why="asked for (TREVALO_MODE or TREVALO_X64)" ;;
  wow64)
    if ! trevalo_runs_32bit_code; then
      echo "TREVALO_MODE=wow64: this machine's kernel refuses 32-bit x86 programs" >&2
      return 1 2>/dev/null || exit 1
    fi
    trevalo_mode=wow64
    trevalo_mode_why="asked for; this machine runs 32-bit x86 programs" ;;
  emulated)
    if ! trevalo_emulation_why=$(trevalo_emulation_works 2>&1); then
      echo "TREVALO_MODE=emulated: 32-bit programs cannot be emulated here: $trevalo_emulation_why" >&2
      return 1 2>/dev/null || exit 1
    fi
    trevalo_mode=emulated
    trevalo_mode_why="asked for" ;;
  "")
    if trevalo_runs_32bit_code; then
      trevalo_mode=wow64
      trevalo_mode_why="this machine runs 32-bit x86 programs"
    elif trevalo_emulation_why=$(trevalo_emulation_works 2>&1); then
      trevalo_mode=emulated
      trevalo_mode_why="this machine's kernel refuses 32-bit x86 programs; qemu-i386-static runs them in a private namespace"
    else
      trevalo_mode=x64
      trevalo_mode_why="this machine's kernel refuses 32-bit x86 programs, and they cannot be emulated here: $(
        printf '%s' "$trevalo_emulation_why" | tail -n 1)"
    fi ;;
  *)
    echo "TREVALO_MODE=$trevalo_mode_asked: not a mode (wow64, emulated or x64)" >&2
    return 1 2>/dev/null || exit 1 ;;
esac

case "$trevalo_mode" in
  wow64)
    trevalo_build=build/win
    trevalo_toolchain=cmake/mingw-i686.cmake
    echo "== Mode wow64: the 32-bit installer in a 64-bit Wine prefix, as under Windows 10/11 x64 ($trevalo_mode_why)" >&2 ;;
  emulated)
    trevalo_build=build/win64
    trevalo_toolchain=cmake/mingw-x86_64.cmake
    echo "== Mode emulated: every test on the x86-64 build, then the 32-bit installer's cases under WoW64, emulated ($trevalo_mode_why)" >&2 ;;
  x64)
    trevalo_build=build/win64
    trevalo_toolchain=cmake/mingw-x86_64.cmake
    echo "== Mode x64: the x86-64 build in a 64-bit Wine prefix; the 32-bit build is made and its files checked ($trevalo_mode_why)" >&2 ;;
esac
export trevalo_mode
