# vxl_embed_assets(<target> DIST <folder> FUNCTION <qualified name> [DEPENDS <stamp>...])
#
# Makes <target>, a static library holding the files of <folder> as an embedded asset table
# (linked to vxl::assets), reached through `const vxl::assets::TableData& <qualified name>()`.
# vxl_assetgen writes the sources at build time; they are rewritten only when the files or
# the quality (VXL_BROTLI_QUALITY) change, so an unchanged front end neither recompresses nor
# relinks.
#
# DEPENDS names the stamp of the step that writes <folder>; without it <folder> is a source
# tree and its files are the dependencies. The blob goes into the image with .incbin, never
# as a C++ array.
function(vxl_embed_assets target)
  cmake_parse_arguments(ARG "" "DIST;FUNCTION" "DEPENDS" ${ARGN})
  if(NOT ARG_DIST OR NOT ARG_FUNCTION)
    message(FATAL_ERROR "vxl_embed_assets(${target}) needs DIST and FUNCTION")
  endif()
  if(ARG_DEPENDS)
    set(inputs ${ARG_DEPENDS})
  else()
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${ARG_DIST}/*)
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(generated ${out}/assets.S ${out}/assets.cpp ${out}/assets.bin)
  # The stamp is the command's only real output; the sources are byproducts, so Ninja sees
  # that an unchanged run left them alone and rebuilds nothing after it.
  add_custom_command(
    OUTPUT ${out}/assets.stamp
    BYPRODUCTS ${generated} ${out}/assets.digest
    COMMAND vxl_assetgen --dist ${ARG_DIST} --out ${out} --function ${ARG_FUNCTION}
            --quality ${VXL_BROTLI_QUALITY}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/assets.stamp
    DEPENDS vxl_assetgen ${inputs}
    COMMENT "Embedding the assets of ${ARG_DIST}"
    VERBATIM)
  add_custom_target(${target}_sources DEPENDS ${out}/assets.stamp)

  add_library(${target} STATIC ${out}/assets.S ${out}/assets.cpp)
  add_dependencies(${target} ${target}_sources)
  # The assembler's dependency scan does not see .incbin.
  set_source_files_properties(${out}/assets.S PROPERTIES OBJECT_DEPENDS ${out}/assets.bin)
  target_link_libraries(${target} PUBLIC vxl::assets PRIVATE vxl::options)
endfunction()
