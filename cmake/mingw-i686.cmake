# Cross toolchain: 32-bit Windows executables from Debian's mingw-w64 (what
# ships: the installer runs under WoW64 on Windows 10/11 x64).
set(TREVALO_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
