// The installer's own definition of the one std::string member that GCC 13's
// C++ library and later keep out of line: the cold path of replace, behind
// every assignment of a string. Where the program does not define it, the
// linker takes it from the library's prebuilt instantiation of std::string,
// whose object is compiled with exceptions and brings the exception run-time
// and libgcc's unwinder along (100 KiB). Instantiated here, it is compiled
// as the rest of the installer is. The whole class is not instantiated: its
// unused members' error texts would stay in .rdata (448 bytes with GCC 12).
// tools/buildtime/exception_runtime.py tells, at every link, whether a toolchain's
// library reaches into that run-time some other way.
#include <string>

#if defined(__GLIBCXX__) && _GLIBCXX_RELEASE >= 13
template void std::string::_M_replace_cold(char*, std::string::size_type, const char*, std::string::size_type,
                                           std::string::size_type);
#endif
