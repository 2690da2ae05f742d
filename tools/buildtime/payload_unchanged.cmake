# Run on every build of a vendor's payload: each file must still be the one
# the configure step checked and packed, as payload-choice.txt records it
# ("NAME SHA256 PATH" lines after the folder's).
#   cmake -DCHOICE=.../payload-choice.txt -DSOURCE_DIR=... -DBUILD_DIR=... -P payload_unchanged.cmake
file(STRINGS "${CHOICE}" lines)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ ]+) ([0-9a-f]+) (.+)$")
    continue()
  endif()
  set(path "${CMAKE_MATCH_3}")
  set(recorded "${CMAKE_MATCH_2}")
  set(digest "")
  if(EXISTS "${path}")
    file(SHA256 "${path}" digest)
  endif()
  if(NOT digest STREQUAL recorded)
    message(FATAL_ERROR
      "TREVALO_PAYLOAD_DIR: ${path} is not the file the configure step checked and packed, and its time did not "
      "tell the build (a copy that kept an older time?): configure again (cmake -S ${SOURCE_DIR} -B ${BUILD_DIR})")
  endif()
endforeach()
