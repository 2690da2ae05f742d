# cmake -DFILE=path -DMIN_SIZE=bytes -P check_min_size.cmake
# Fails the build when FILE is smaller than MIN_SIZE bytes.
file(SIZE "${FILE}" size)
if(size LESS MIN_SIZE)
  message(FATAL_ERROR
    "${FILE} has ${size} bytes, fewer than the ${MIN_SIZE} the installer's final check needs. "
    "It must keep its debug information (built with -g3, not stripped).")
endif()
