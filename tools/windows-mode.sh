# Sourced by the scripts that build and run the Windows programs: finds out
# whether this machine runs 32-bit x86 code, chooses the mode and says so in
# one line on standard error.
#   source tools/windows-mode.sh
#
# wow64  32-bit code runs here: the 32-bit build (build/win) runs in a 64-bit
#        Wine prefix, as the installer runs under WoW64 on Windows 10/11 x64.
# x64    it does not (or TREVALO_X64=1 asks for this mode): the same sources
#        are built for x86-64 (build/win64) and run in the 64-bit prefix; the
#        32-bit build is still made and its files are checked.
#
# Sets trevalo_mode, trevalo_build (the build whose programs run here) and
# trevalo_toolchain (its toolchain file).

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

if [ "${TREVALO_X64:-}" = 1 ]; then
  trevalo_mode=x64
  trevalo_mode_why="TREVALO_X64=1 asks for it"
elif trevalo_runs_32bit_code; then
  trevalo_mode=wow64
  trevalo_mode_why="this machine runs 32-bit x86 programs"
else
  trevalo_mode=x64
  trevalo_mode_why="this machine's kernel refuses 32-bit x86 programs, so Wine's 32-bit loader cannot start"
fi

if [ "$trevalo_mode" = wow64 ]; then
  trevalo_build=build/win
  trevalo_toolchain=cmake/mingw-i686.cmake
  echo "== Mode wow64: the 32-bit installer in a 64-bit Wine prefix, as under Windows 10/11 x64 ($trevalo_mode_why)" >&2
else
  trevalo_build=build/win64
  trevalo_toolchain=cmake/mingw-x86_64.cmake
  echo "== Mode x64: the x86-64 build in a 64-bit Wine prefix; the 32-bit build is made and its files checked ($trevalo_mode_why)" >&2
fi
export trevalo_mode
