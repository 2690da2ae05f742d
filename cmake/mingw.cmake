# What both mingw-w64 toolchain files share; each sets TREVALO_MINGW_ARCH
# (i686 or x86_64) and includes this file.
# The -posix compilers are used because their libstdc++ has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TREVALO_MINGW_ARCH})

set(trevalo_mingw_triple ${TREVALO_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${trevalo_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${trevalo_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${trevalo_mingw_triple}-windres)
set(CMAKE_AR ${trevalo_mingw_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${trevalo_mingw_triple}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${trevalo_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every executable is self-contained: no libstdc++/libgcc/winpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run through Wine: the top-level CMakeLists.txt sets the
# emulator, tools/session/wine-run with the build folder's own prefix.
