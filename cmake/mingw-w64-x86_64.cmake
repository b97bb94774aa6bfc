# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the -posix
# flavour: Qt needs its C++11 threads).
#
# The Windows Qt and yaml-cpp live in the SDK folder that
# scripts/build-windows-sdk.sh makes; pass it as HALVIK_WINDOWS_SDK (cache
# variable or environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_halvik_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_halvik_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_halvik_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_halvik_mingw}-windres)

if(NOT HALVIK_WINDOWS_SDK AND DEFINED ENV{HALVIK_WINDOWS_SDK})
  set(HALVIK_WINDOWS_SDK "$ENV{HALVIK_WINDOWS_SDK}")
endif()
# try_compile projects read this file again; hand them the SDK too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVIK_WINDOWS_SDK)

set(CMAKE_FIND_ROOT_PATH /usr/${_halvik_mingw})
if(HALVIK_WINDOWS_SDK)
  list(APPEND CMAKE_FIND_ROOT_PATH "${HALVIK_WINDOWS_SDK}")
  list(APPEND CMAKE_PREFIX_PATH "${HALVIK_WINDOWS_SDK}")
endif()
# Build tools (moc, rcc, lrelease, ...) are the host's; everything linked
# into the programs comes from the MinGW sysroot or the SDK.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
