# vxl_library_soname(<out> <name> [<folders...>]): the soname of the shared library lib<name>
# (the name the loader looks for, such as libwebp.so.7), looked up in the folders pkg-config
# names and the system's, for a library the program opens only when a conversion first needs
# it instead of linking it.
function(vxl_library_soname out name)
  find_library(_vxl_library_${name} NAMES ${name} HINTS ${ARGN})
  if(NOT _vxl_library_${name})
    message(FATAL_ERROR "lib${name} not found")
  endif()
  get_filename_component(resolved ${_vxl_library_${name}} REALPATH)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${resolved} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
  if(failed OR NOT found)
    message(FATAL_ERROR "No soname found in ${resolved}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
