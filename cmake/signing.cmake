# Authenticode signing of the installer, and of the demo TREVALO.exe and
# Uninstall.exe before it embeds them, with osslsigncode, off until a
# certificate is named. (A vendor's payload comes signed or not; the payload
# check warns about unsigned files.) Each setting is a CMake option or, when the option is
# empty, the environment variable of the same name as CMake configures; the
# value is kept in the cache either way, so a later automatic re-run of CMake
# in another environment does not quietly turn signing off:
#   TREVALO_SIGN_CERT           a PKCS#12 file (.p12/.pfx) with the key and its
#                               certificate chain, or, with TREVALO_SIGN_KEY,
#                               a PEM file with the certificate chain
#   TREVALO_SIGN_KEY            the PEM private key of a PEM certificate
#   TREVALO_SIGN_PASSWORD_FILE  a file whose first line is the key's password
#   TREVALO_SIGN_TIMESTAMP_URL  an RFC 3161 timestamp server (optional)
# The password itself never reaches CMake, so it never lands in
# CMakeCache.txt or build.ninja: either it is in the file named above, or
# TREVALO_SIGN_PASSWORD holds it in the environment of the build step, where
# tools/buildtime/sign.sh reads it.

set(TREVALO_SIGN_CERT "" CACHE FILEPATH
    "PKCS#12 file, or PEM certificate chain with TREVALO_SIGN_KEY, to sign TREVALO-Setup.exe with; empty: unsigned")
set(TREVALO_SIGN_KEY "" CACHE FILEPATH "PEM private key of the certificate in TREVALO_SIGN_CERT")
set(TREVALO_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the signing key's password")
set(TREVALO_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server for the signature; empty: no timestamp")

if(DEFINED TREVALO_SIGN_PASSWORD OR DEFINED CACHE{TREVALO_SIGN_PASSWORD})
  unset(TREVALO_SIGN_PASSWORD CACHE)
  unset(TREVALO_SIGN_PASSWORD)
  message(FATAL_ERROR
    "TREVALO_SIGN_PASSWORD must not be given to CMake: it would be stored in CMakeCache.txt. "
    "Name a file holding the password with TREVALO_SIGN_PASSWORD_FILE, or set TREVALO_SIGN_PASSWORD "
    "in the environment of the build step (cmake --build).")
endif()

foreach(setting TREVALO_SIGN_CERT TREVALO_SIGN_KEY TREVALO_SIGN_PASSWORD_FILE TREVALO_SIGN_TIMESTAMP_URL)
  if("${${setting}}" STREQUAL "" AND NOT "$ENV{${setting}}" STREQUAL "")
    get_property(type CACHE ${setting} PROPERTY TYPE)
    # A relative name would be looked up from whatever folder the build
    # step runs in. (CMake makes a relative -D path absolute itself.)
    if(type STREQUAL "FILEPATH" AND NOT IS_ABSOLUTE "$ENV{${setting}}")
      message(FATAL_ERROR "The environment variable ${setting} must name an absolute path, not $ENV{${setting}}")
    endif()
    get_property(help CACHE ${setting} PROPERTY HELPSTRING)
    set(${setting} "$ENV{${setting}}" CACHE ${type} "${help}" FORCE)
  endif()
endforeach()

if(TREVALO_SIGN_CERT)
  foreach(tool osslsigncode openssl)
    find_program(trevalo_${tool} ${tool} NO_CACHE)
    if(NOT trevalo_${tool})
      message(FATAL_ERROR "TREVALO_SIGN_CERT is set, but signing needs ${tool} on PATH (Debian package ${tool})")
    endif()
  endforeach()
  if(TREVALO_SIGN_TIMESTAMP_URL)
    message(STATUS "Signing: TREVALO-Setup.exe and the demo programs with ${TREVALO_SIGN_CERT}, SHA-256, timestamp from ${TREVALO_SIGN_TIMESTAMP_URL}")
  else()
    message(STATUS "Signing: TREVALO-Setup.exe and the demo programs with ${TREVALO_SIGN_CERT}, SHA-256, no timestamp")
  endif()
else()
  foreach(setting TREVALO_SIGN_KEY TREVALO_SIGN_PASSWORD_FILE TREVALO_SIGN_TIMESTAMP_URL)
    if(NOT "${${setting}}" STREQUAL "")
      message(FATAL_ERROR "${setting} is set but TREVALO_SIGN_CERT is not: name the certificate, "
                          "or clear ${setting} to build an unsigned installer")
    endif()
  endforeach()
  message(STATUS "Signing: off (TREVALO_SIGN_CERT is not set)")
endif()

# trevalo_sign(TARGET): signs TARGET's executable right after every link,
# when a certificate is named. A failed signature fails the build and
# removes the unsigned file.
function(trevalo_sign target)
  if(NOT TREVALO_SIGN_CERT)
    return()
  endif()
  set(arguments --cert "${TREVALO_SIGN_CERT}")
  if(TREVALO_SIGN_KEY)
    list(APPEND arguments --key "${TREVALO_SIGN_KEY}")
  endif()
  if(TREVALO_SIGN_PASSWORD_FILE)
    list(APPEND arguments --password-file "${TREVALO_SIGN_PASSWORD_FILE}")
  endif()
  if(TREVALO_SIGN_TIMESTAMP_URL)
    list(APPEND arguments --timestamp-url "${TREVALO_SIGN_TIMESTAMP_URL}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash "${CMAKE_SOURCE_DIR}/tools/buildtime/sign.sh" ${arguments} "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()
