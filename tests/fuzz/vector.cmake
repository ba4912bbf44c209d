# The vector conversions' SVG loader and raster decoders (librsvg, libpng, libjpeg-turbo, libwebp).
pkg_check_modules(VECTOR_FUZZ_LIBS REQUIRED IMPORTED_TARGET librsvg-2.0 cairo libpng libturbojpeg libwebp zlib)
add_library(vector_media STATIC
  ${src}/vector/raster_image.cpp ${src}/vector/svg_render.cpp ${src}/vector/svg_source.cpp
  ${src}/platform/os_error.cpp)
target_include_directories(vector_media PUBLIC ${src})
target_link_libraries(vector_media PUBLIC fmt::fmt PkgConfig::VECTOR_FUZZ_LIBS)
target_compile_options(vector_media PUBLIC -fsanitize=fuzzer-no-link,address,undefined -g -O1
  -Wno-macro-redefined -D__cpp_concepts=202002L)
target_link_options(vector_media PUBLIC -fsanitize=address,undefined)
foreach(target vector_svg_fuzz vector_raster_fuzz)
  add_executable(${target} ${target}.cpp)
  target_link_libraries(${target} PRIVATE vector_media)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
