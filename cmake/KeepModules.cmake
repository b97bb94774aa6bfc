# Sanitizer builds: every program keeps the modules it loads mapped until it
# ends (tests/sanitizer/keepmodules.c says why), so that LeakSanitizer's
# reports name the library an allocation came from.
if(NOT HALVIK_SANITIZE OR WIN32)
  return()
endif()

add_library(halvik_keepmodules OBJECT ${CMAKE_SOURCE_DIR}/tests/sanitizer/keepmodules.c)

# Called at the end of the top-level list file, once every target exists.
function(halvik_keep_modules_mapped dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE halvik_keepmodules)
      # Exported, so that the libraries' calls resolve to it.
      target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    halvik_keep_modules_mapped(${subdir})
  endforeach()
endfunction()
