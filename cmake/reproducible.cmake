# Byte-identical executables from the same sources and payload, whatever
# folder they are built in and whenever: the Windows build only (the native
# sanitizer builds are for tests, and their reports should name real paths).
#
# What would otherwise differ between two builds:
#  - the link time, which ld writes into every PE header (and so into the
#    PE checksum): zero instead, for every program;
#  - the source and build folders, which the demo TREVALO.exe keeps in its
#    debug information (-g3) and which __FILE__ would spell out: replaced by
#    fixed names, in the code that ships only (trevalo_shipped_code below).
#    Tests, test programs and benchmarks keep the real paths, so a failure
#    line names a file that opens.
# The demo programs are bytes of the installer, so both apply to them too.
# Resource objects from windres carry no time or path, static archives are
# not shipped, and the generated icon resources are copies of the icon's
# bytes.

# Called at the head of each folder whose code goes into TREVALO-Setup.exe
# or the demo programs it carries: the folder's C and C++ see the source
# folder as /trevalo/source and the build folder as /trevalo/build. The
# build folder's map comes last so that it wins when the build folder lies
# inside the source folder (build/win).
function(trevalo_shipped_code)
  if(WIN32)
    add_compile_options(
      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/trevalo/source>"
      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=/trevalo/build>"
    )
  endif()
endfunction()

if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
