# cmake -DINSTALLER=path/TREVALO-Setup.exe -DDIST_DIR=folder -P dist.cmake
# Puts the installer into DIST_DIR with NAME.sha256 beside it, in the format
# `sha256sum -c` reads. The old sum goes first and the new one comes last,
# so an interrupted run never leaves a sum that does not match the file.
cmake_minimum_required(VERSION 3.25)
foreach(setting INSTALLER DIST_DIR)
  if(NOT DEFINED ${setting} OR "${${setting}}" STREQUAL "")
    message(FATAL_ERROR "dist.cmake: ${setting} is not set")
  endif()
endforeach()
if(NOT EXISTS "${INSTALLER}")
  message(FATAL_ERROR "dist: ${INSTALLER} does not exist; build the TREVALO-Setup target first")
endif()

cmake_path(GET INSTALLER FILENAME name)
set(file "${DIST_DIR}/${name}")
set(sum "${file}.sha256")
file(MAKE_DIRECTORY "${DIST_DIR}")
file(REMOVE "${sum}")
file(COPY_FILE "${INSTALLER}" "${file}.part")
file(RENAME "${file}.part" "${file}")
file(SHA256 "${file}" hash)
file(WRITE "${sum}.part" "${hash}  ${name}\n")
file(RENAME "${sum}.part" "${sum}")
message(STATUS "dist: ${file}")
message(STATUS "dist: ${sum} (SHA-256 ${hash})")
