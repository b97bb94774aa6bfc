# Run by CPack once the files to pack are laid out, before the installer is
# made of them: when the build signs (HALVIK_SIGN_PKCS12 in the environment),
# the programs are signed here, after CPack stripped them, which would break a
# signature made earlier.
if(NOT DEFINED ENV{HALVIK_SIGN_PKCS12} OR "$ENV{HALVIK_SIGN_PKCS12}" STREQUAL "")
  return()
endif()
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
if(NOT programs)
  message(FATAL_ERROR "no programs to sign in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
execute_process(COMMAND "${CPACK_HALVIK_SIGN_SCRIPT}" ${programs} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "signing failed")
endif()
