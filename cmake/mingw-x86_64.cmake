# Cross toolchain: 64-bit Windows (x86-64) executables from Debian's
# mingw-w64, for machines that cannot run 32-bit programs (tools/session/windows-mode.sh).
set(TREVALO_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
