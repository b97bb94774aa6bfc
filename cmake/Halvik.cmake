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
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HALVIK_TOOLS_DIR=${CMAKE_BINARY_DIR}/tools;HALVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
