# Debian's hardening flags (what dpkg-buildflags gives with hardening=+all):
# a stack protector, checked string and memory functions, read-only
# relocations resolved at start-up, and position-independent executables.
#
# Only for native Linux builds with GCC or Clang. A cross build for Windows
# makes PE files, where these ELF and glibc flags mean nothing; the
# sanitizer and fuzzing builds bring their own run-time checks, which
# _FORTIFY_SOURCE would partly hide.
option(HALVIK_HARDENING "Build with Debian's hardening flags (Linux, GCC or Clang)" ON)

if(HALVIK_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT HALVIK_SANITIZE AND NOT HALVIK_FUZZ
   AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  set(HALVIK_HARDENED ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # glibc checks functions only in optimised code and warns otherwise, so
  # an unoptimised Debug build goes without. Some compilers define the
  # macro themselves (Ubuntu's GCC): undefining it first spares the
  # redefinition warning.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>"
                      "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
else()
  set(HALVIK_HARDENED OFF)
endif()
