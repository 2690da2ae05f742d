# What keeps TREVALO-Setup.exe's own code small; PERFORMANCE.md ("Size
# budget") says what each measure saves, and size_budget_test holds the
# total. Included from the top-level CMakeLists.txt once every target
# exists, in the cross build only.
#
# The installer's libraries are compiled for size (-Oz: the code that is
# timed is Windows' own or SHA-256, below), each function and datum in a
# section of its own, without run-time type information (nothing asks a type
# its name or casts down) and without C++ exceptions: nothing in them catches
# one, and app/no_exceptions.cpp gives every failure the C++ library would
# have thrown the ending an uncaught exception had (a message on standard
# error, then abort). The tests and benchmarks link the same libraries, so
# they test and time the code that ships.
set(trevalo_installer_libraries trevalo_core trevalo_engine trevalo_platform trevalo_ui trevalo_app)
foreach(target IN LISTS trevalo_installer_libraries ITEMS TREVALO-Setup)
  target_compile_options(${target} PRIVATE -Oz -ffunction-sections -fdata-sections -fno-exceptions
                         -fno-asynchronous-unwind-tables -fno-rtti)
endforeach()

# SHA-256 is the one hot loop (every payload byte, twice): it keeps -O3,
# which hashes about a third faster than -Os here.
set_property(SOURCE "${CMAKE_SOURCE_DIR}/core/sha256.cpp" DIRECTORY "${CMAKE_SOURCE_DIR}/core" APPEND PROPERTY COMPILE_OPTIONS -O3)

# Sections nothing refers to are dropped; -s (on the target) strips symbols.
# The map tells the benchmarks what each library adds (tools/bench.sh).
target_link_options(TREVALO-Setup PRIVATE -Wl,--gc-sections "-Wl,-Map=$<TARGET_FILE_DIR:TREVALO-Setup>/TREVALO-Setup.map")

# The shipped 32-bit installer links with the linker's own layout less two
# sections that cost whole file blocks for a few bytes (tools/buildtime/link_layout.py
# says which, and why nothing needs them); made from this toolchain's default
# script, so it follows the installed binutils (2.40 and 2.44 place the
# run-time's tables differently; it knows both). Where that script is not
# the one it knows, the build warns and keeps the default layout, and
# link_layout_test fails.
if(TREVALO_MINGW_ARCH STREQUAL "i686")
  # Written beside the script the link uses and copied over it only when it
  # differs: the link depends on that script, and a configure that merely
  # rewrote the same text would relink the installer every time.
  set(trevalo_layout "${CMAKE_BINARY_DIR}/TREVALO-Setup.ld")
  execute_process(COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tools/buildtime/link_layout.py" "${CMAKE_LINKER}" "${trevalo_layout}.new"
                  RESULT_VARIABLE trevalo_layout_result ERROR_VARIABLE trevalo_layout_error)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/buildtime/link_layout.py")
  if(trevalo_layout_result EQUAL 0)
    file(COPY_FILE "${trevalo_layout}.new" "${trevalo_layout}" ONLY_IF_DIFFERENT)
    target_link_options(TREVALO-Setup PRIVATE "-Wl,-T,${trevalo_layout}")
    set_property(TARGET TREVALO-Setup APPEND PROPERTY LINK_DEPENDS "${trevalo_layout}")
  else()
    message(WARNING "TREVALO-Setup.exe keeps the linker's default layout: ${trevalo_layout_error}")
  endif()
endif()
