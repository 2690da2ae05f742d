# Byte-identical executables from the same sources and payload, whatever
# folder they are built in and whenever: the Windows build only (the native
# sanitizer builds are for tests, and their reports should name real paths).
#
# What would otherwise differ between two builds:
#  - the link time, which ld writes into every PE header (and so into the
#    PE checksum): zero instead;
#  - the source and build folders, which the demo TREVALO.exe keeps in its
#    debug information (-g3) and which __FILE__ would spell out: replaced by
#    fixed names. The build folder's map comes last so that it wins when the
#    build folder lies inside the source folder (build/win).
# The demo programs are bytes of the installer, so both apply to every
# target. Resource objects from windres carry no time or path, static
# archives are not shipped, and the generated icon resources are copies of
# the icon's bytes.
if(NOT WIN32)
  return()
endif()

add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/trevalo/source>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=/trevalo/build>"
)
add_link_options(-Wl,--no-insert-timestamp)
