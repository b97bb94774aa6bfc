# halvik_add_test(NAME SOURCES file... LIBS lib... [LABELS label...])
# Builds a Qt Test executable and registers it with CTest. Every test runs on
# the offscreen platform; the test's main (tests/common/testmain.h) gives it a
# private HOME so nothing touches the real profile.
function(halvik_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} halvik_testcommon Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  set(environment QT_QPA_PLATFORM=offscreen)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Under Wine: paths on drive Z: (the whole Unix tree), Qt's DLLs and
    # plugins from the SDK, and a Wine prefix of the build's own.
    list(APPEND environment
      HALVIK_TOOLS_DIR=Z:${CMAKE_BINARY_DIR}/tools
      HALVIK_SOURCE_DIR=Z:${CMAKE_SOURCE_DIR}
      WINEPREFIX=${HALVIK_WINEPREFIX}
      HALVIK_WINE64=${HALVIK_WINE64}
      WINEDEBUG=-all
      WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d
      "WINEPATH=Z:${HALVIK_WINDOWS_SDK}/bin"
      QT_PLUGIN_PATH=Z:${HALVIK_WINDOWS_SDK}/plugins)
  else()
    list(APPEND environment
      HALVIK_TOOLS_DIR=${CMAKE_BINARY_DIR}/tools
      HALVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR})
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT 300
    ENVIRONMENT "${environment}")
endfunction()

# halvik_windows_resources(TARGET DESCRIPTION)
# On Windows, gives a program the product's icon, its application manifest
# and version information.
function(halvik_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(HALVIK_RC_ICON ${CMAKE_SOURCE_DIR}/packaging/windows/halvik-tray.ico)
  set(HALVIK_RC_NAME ${target})
  set(HALVIK_RC_DESCRIPTION "${description}")
  set(HALVIK_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.manifest.in ${HALVIK_RC_MANIFEST} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${HALVIK_RC_MANIFEST})
  target_sources(${target} PRIVATE ${rc})
endfunction()

# halvik_public_headers(TARGET)
# Gives the library the headers of its own folder under src/, and nothing
# else of src/: its include root is a folder of the build holding one link,
# named as the folder, to the folder itself. Includes keep their spelling
# ("runner/prochandler.h"), and a library or program sees a folder's headers
# only when it links that folder's library, so that an include across the
# layers the links allow fails to build.
function(halvik_public_headers target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
