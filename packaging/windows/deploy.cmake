# Run at install time: copies beside the programs every DLL they load, at any
# depth (a Qt plugin loads Qt DLLs too), that the Windows SDK provides. The
# system's own DLLs are left to the system. Windows matches DLL names without
# regard to case; so does this.
#
# Set by the install rule: HALVIK_DEPLOY_DIR (the installed folder),
# HALVIK_DEPLOY_FILES (installed programs and plugins, relative to it),
# HALVIK_SDK_BIN, HALVIK_OBJDUMP.

file(GLOB sdk_dlls "${HALVIK_SDK_BIN}/*.dll")
foreach(dll IN LISTS sdk_dlls)
  get_filename_component(name "${dll}" NAME)
  string(TOLOWER "${name}" lower)
  set("provided_${lower}" "${dll}")
endforeach()

set(queue)
foreach(file IN LISTS HALVIK_DEPLOY_FILES)
  list(APPEND queue "${HALVIK_DEPLOY_DIR}/${file}")
endforeach()
set(deployed)
while(queue)
  list(POP_FRONT queue binary)
  execute_process(COMMAND "${HALVIK_OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the imports of ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" lower)
    list(FIND deployed "${lower}" seen)
    if(DEFINED "provided_${lower}" AND seen EQUAL -1)
      list(APPEND deployed "${lower}")
      file(INSTALL DESTINATION "${HALVIK_DEPLOY_DIR}" TYPE SHARED_LIBRARY FILES "${provided_${lower}}")
      get_filename_component(copied "${provided_${lower}}" NAME)
      list(APPEND queue "${HALVIK_DEPLOY_DIR}/${copied}")
    endif()
  endforeach()
endwhile()
