# The vector conversions' SVG loader and raster decoders (librsvg, libpng, libjpeg-turbo, libwebp).
pkg_check_modules(VECTOR_FUZZ_LIBS REQUIRED IMPORTED_TARGET librsvg-2.0 cairo libpng libturbojpeg libwebp zlib)
include(${CMAKE_CURRENT_SOURCE_DIR}/../../cmake/VxlSoname.cmake)
pkg_check_modules(VECTOR_FUZZ_GLIB REQUIRED glib-2.0)
vxl_library_soname(VECTOR_FUZZ_RSVG rsvg-2 ${VECTOR_FUZZ_LIBS_LIBRARY_DIRS})
vxl_library_soname(VECTOR_FUZZ_GLIB glib-2.0 ${VECTOR_FUZZ_GLIB_LIBRARY_DIRS})
vxl_library_soname(VECTOR_FUZZ_TURBOJPEG turbojpeg ${VECTOR_FUZZ_LIBS_LIBRARY_DIRS})
vxl_library_soname(VECTOR_FUZZ_WEBP webp ${VECTOR_FUZZ_LIBS_LIBRARY_DIRS})
add_library(vector_media STATIC
  ${src}/pixel_budget/picture_size.cpp ${src}/pixel_budget/pixel_budget.cpp
  ${src}/vector/raster_image.cpp ${src}/vector/svg_pictures.cpp ${src}/vector/svg_render.cpp ${src}/vector/svg_source.cpp
  ${src}/vector/codec_libraries.cpp ${src}/vector/svg_libraries.cpp ${src}/platform/shared_library.cpp)
target_compile_definitions(vector_media PRIVATE VXL_RSVG_LIBRARY="${VECTOR_FUZZ_RSVG}"
  VXL_GLIB_LIBRARY="${VECTOR_FUZZ_GLIB}" VXL_TURBOJPEG_LIBRARY="${VECTOR_FUZZ_TURBOJPEG}"
  VXL_WEBP_LIBRARY="${VECTOR_FUZZ_WEBP}")
target_include_directories(vector_media PUBLIC ${src})
target_link_libraries(vector_media PUBLIC fuzz_platform fmt::fmt PkgConfig::VECTOR_FUZZ_LIBS ${CMAKE_DL_LIBS})
target_compile_options(vector_media PUBLIC -fsanitize=fuzzer-no-link,address,undefined -g -O1
  -Wno-macro-redefined -D__cpp_concepts=202002L)
target_link_options(vector_media PUBLIC -fsanitize=address,undefined)
foreach(target vector_svg_fuzz vector_raster_fuzz)
  add_executable(${target} ${target}.cpp)
  target_link_libraries(${target} PRIVATE vector_media)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
