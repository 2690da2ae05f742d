# The payload's decoder: liblzma from Debian's xz-utils source package, built
# with the active toolchain, decoder side only (raw LZMA2 and the x86 branch
# filter, which is all tools/payload_pack.py writes).
#
# TREVALO_XZ_SOURCE names an unpacked xz-utils source tree. Left empty, the
# source package is fetched once with `apt-get source` (it needs a deb-src
# entry: tools/install-deps.sh adds one) into TREVALO_DEPS_DIR, a cache shared
# by every build folder on the machine.
#
# Defines the static library trevalo_lzma (include <lzma.h>).
if(TARGET trevalo_lzma)
  return()
endif()

set(TREVALO_XZ_SOURCE "" CACHE PATH "Unpacked xz-utils source tree; empty: fetched from Debian with apt-get source")
set(TREVALO_DEPS_DIR "$ENV{HOME}/.cache/trevalo-deps" CACHE PATH "Where fetched source packages are kept")

set(xz_source "${TREVALO_XZ_SOURCE}")
if(NOT xz_source)
  set(xz_source "${TREVALO_DEPS_DIR}/xz-utils")
  if(NOT EXISTS "${xz_source}/src/liblzma/api/lzma.h")
    file(MAKE_DIRECTORY "${TREVALO_DEPS_DIR}/download")
    # Builds configured side by side share the cache: one fetches, the others wait.
    file(LOCK "${TREVALO_DEPS_DIR}/xz-utils.lock" GUARD FILE TIMEOUT 600)
    if(NOT EXISTS "${xz_source}/src/liblzma/api/lzma.h")
      message(STATUS "Fetching Debian's xz-utils source package into ${TREVALO_DEPS_DIR}")
      file(GLOB old "${TREVALO_DEPS_DIR}/download/*")
      if(old)
        file(REMOVE ${old})
      endif()
      execute_process(COMMAND apt-get source --download-only xz-utils
                      WORKING_DIRECTORY "${TREVALO_DEPS_DIR}/download"
                      RESULT_VARIABLE fetched OUTPUT_VARIABLE fetch_output ERROR_VARIABLE fetch_output)
      file(GLOB dsc "${TREVALO_DEPS_DIR}/download/xz-utils_*.dsc")
      if(NOT fetched EQUAL 0 OR NOT dsc)
        message(FATAL_ERROR
          "Cannot fetch Debian's xz-utils source package (the payload decoder is built from it):\n"
          "${fetch_output}\n"
          "Run tools/install-deps.sh (it adds the deb-src entry apt-get source needs), "
          "or set TREVALO_XZ_SOURCE to an unpacked xz-utils source tree.")
      endif()
      # Unpacked with Debian's patches applied, as Debian builds it.
      file(REMOVE_RECURSE "${xz_source}.new")
      execute_process(COMMAND dpkg-source --no-check -x "${dsc}" "${xz_source}.new"
                      RESULT_VARIABLE unpacked OUTPUT_VARIABLE unpack_output ERROR_VARIABLE unpack_output)
      if(NOT unpacked EQUAL 0)
        message(FATAL_ERROR "Cannot unpack ${dsc} (dpkg-source, from dpkg-dev):\n${unpack_output}")
      endif()
      file(RENAME "${xz_source}.new" "${xz_source}")
    endif()
    file(LOCK "${TREVALO_DEPS_DIR}/xz-utils.lock" RELEASE)
  endif()
endif()
if(NOT EXISTS "${xz_source}/src/liblzma/api/lzma.h")
  message(FATAL_ERROR "TREVALO_XZ_SOURCE: ${xz_source} is not an xz-utils source tree (no src/liblzma/api/lzma.h)")
endif()
file(STRINGS "${xz_source}/src/liblzma/api/lzma/version.h" xz_version_lines REGEX "^#define LZMA_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX MATCHALL "[0-9]+" xz_version "${xz_version_lines}")
list(JOIN xz_version "." xz_version)
message(STATUS "Payload decoder: liblzma from ${xz_source} (${xz_version})")

set(lz "${xz_source}/src/liblzma")
add_library(trevalo_lzma STATIC
  ${lz}/common/common.c
  ${lz}/common/filter_common.c
  ${lz}/common/filter_decoder.c
  ${lz}/lz/lz_decoder.c
  ${lz}/lzma/lzma_decoder.c
  ${lz}/lzma/lzma2_decoder.c
  ${lz}/simple/simple_coder.c
  ${lz}/simple/simple_decoder.c
  ${lz}/simple/x86.c
)
target_include_directories(trevalo_lzma SYSTEM PUBLIC ${lz}/api)
target_include_directories(trevalo_lzma PRIVATE
  ${lz}/common ${lz}/lz ${lz}/lzma ${lz}/simple ${lz}/check ${lz}/rangecoder ${lz}/delta ${xz_source}/src/common)
# What xz-utils' configure would find on any mingw-w64 toolchain; only the
# decoders the payload needs.
target_compile_definitions(trevalo_lzma PRIVATE
  HAVE_STDINT_H HAVE_INTTYPES_H HAVE_STDBOOL_H HAVE__BOOL
  HAVE_DECODER_LZMA1 HAVE_DECODER_LZMA2 HAVE_DECODER_X86)
target_compile_definitions(trevalo_lzma PUBLIC LZMA_API_STATIC)
# Third-party code: its own warnings are not ours to fix; small and with
# unused code dropped at link time. Its folder stays out of the output.
target_compile_options(trevalo_lzma PRIVATE -w -std=gnu99 -O2 -ffunction-sections -fdata-sections
                       "-ffile-prefix-map=${xz_source}=/xz-utils")
