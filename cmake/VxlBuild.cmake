# Shared build settings: every target links vxl::options for the language level,
# the warnings and (in the sanitizer tree) the sanitizers.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# ccache when the machine has it. Paths are taken relative to the checkout and the build folder
# is left out of the hash, so worktrees of one repository share their objects.
find_program(VXL_CCACHE ccache)
if(VXL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_vxl_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros ${VXL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_vxl_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_vxl_launcher})
endif()

# LLVM's linker when the machine has it (deps/debian/build.txt installs it): the test programs
# link a dozen large static libraries each, and it links them in a third of the time of the
# default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VXL_HAVE_LLD)
if(VXL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Unity builds: each target's sources are compiled a batch at a time as one file, so that the
# standard library, JSON, fmt, spdlog and GoogleTest headers are parsed once per batch rather than
# once per source. A source that cannot share a batch says so with SKIP_UNITY_BUILD_INCLUSION.
option(VXL_UNITY "Compile each target's sources in batches (unity build)" ON)
set(VXL_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")
if(VXL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VXL_UNITY_BATCH})
endif()

find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gio-unix-2.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)

add_library(vxl_options INTERFACE)
add_library(vxl::options ALIAS vxl_options)
target_compile_options(vxl_options INTERFACE -Wall -Wextra)
# GCC before 14 counts a member left out of a designated initializer as missing, although it
# takes its default like any other; command tables name only the members that differ.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
  target_compile_options(vxl_options INTERFACE -Wno-missing-field-initializers)
endif()
# In a batch every source is an included file, and GCC takes a type of an anonymous namespace
# used in a named one there for a header's mistake; in a source of its own it is none.
if(VXL_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vxl_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
target_compile_definitions(vxl_options INTERFACE SPDLOG_FMT_EXTERNAL)
if(VXL_TEST_HOOKS)
  target_compile_definitions(vxl_options INTERFACE VXL_TEST_HOOKS=1)
endif()
if(VXL_SANITIZE)
  target_compile_options(vxl_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vxl_options INTERFACE -fsanitize=address,undefined)
endif()

# One time scale for the suites' time limits: written for a quiet 8-core machine, at least
# doubled (a machine shared with other work), stretched as the cores get fewer (nproc counts the
# cores this process may use, so `taskset` counts) and by the whole number VXL_TEST_TIME_SCALE
# from the environment at configure time. The end-to-end harness and Vitest get the same factor
# as VXL_TEST_TIME_FACTOR and stretch their own waits by it.
execute_process(COMMAND nproc OUTPUT_VARIABLE _vxl_cores OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _vxl_cores MATCHES "^[1-9][0-9]*$")
  cmake_host_system_information(RESULT _vxl_cores QUERY NUMBER_OF_LOGICAL_CORES)
endif()
# The cores the suites may use, for the suites' own processor counts.
set(VXL_TEST_CORES ${_vxl_cores})
set(_vxl_stretch 1)
if("$ENV{VXL_TEST_TIME_SCALE}" MATCHES "^[1-9][0-9]*$")
  set(_vxl_stretch $ENV{VXL_TEST_TIME_SCALE})
endif()
# In hundredths: CMake's arithmetic is integer only.
math(EXPR _vxl_factor_x100 "1600 / ${_vxl_cores}")
if(_vxl_factor_x100 LESS 200)
  set(_vxl_factor_x100 200)
endif()
math(EXPR _vxl_factor_x100 "${_vxl_factor_x100} * ${_vxl_stretch}")
math(EXPR _vxl_int "${_vxl_factor_x100} / 100")
math(EXPR _vxl_rest "${_vxl_factor_x100} % 100 + 100")
string(SUBSTRING ${_vxl_rest} 1 2 _vxl_rest)
set(VXL_TEST_TIME_FACTOR "${_vxl_int}.${_vxl_rest}")
message(STATUS "Test time scale: ${VXL_TEST_TIME_FACTOR} (${_vxl_cores} cores, VXL_TEST_TIME_SCALE ${_vxl_stretch})")

# vxl_test_timeout(<out> <seconds>): a CTest time limit written for a quiet machine, scaled.
function(vxl_test_timeout out seconds)
  math(EXPR scaled "${seconds} * ${_vxl_factor_x100} / 100")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()
vxl_test_timeout(VXL_NATIVE_CASE_TIMEOUT 300)

# vxl_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#          [COSTS <Suite.Case> <seconds>...])
# One GoogleTest executable; CTest lists each of its test cases by name ("<name>.<Suite>.<Case>",
# so `ctest -R <name>` still runs the whole executable). The cases are listed when CTest runs,
# not at build time, so a build never starts a test binary.
include(GoogleTest)
function(vxl_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;COSTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # The sanitizer tree builds only these (the native_suites target).
  set_property(GLOBAL APPEND PROPERTY VXL_NATIVE_SUITES ${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main vxl::options)
  # A suite's own code is not optimised: what it tests is the libraries, built as the program is,
  # and unoptimised a suite compiles in two thirds of the time.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." TEST_LIST ${name}_CASES DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests flattens list values in PROPERTIES (labels, the environment), so the
  # properties are set by a file of our own that CTest reads after the discovered list.
  set(labels native ${ARG_LABELS})
  set(environment
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "VXL_TEST_TIME_FACTOR=${VXL_TEST_TIME_FACTOR}")
  set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties}
    "if(${name}_CASES)\n"
    "  set_tests_properties(\${${name}_CASES} PROPERTIES LABELS \"${labels}\" TIMEOUT ${VXL_NATIVE_CASE_TIMEOUT}\n"
    "    ENVIRONMENT \"${environment}\")\n"
    "endif()\n")
  # COSTS <Suite.Case> <seconds> ...: the long cases, which CTest starts first.
  while(ARG_COSTS)
    list(POP_FRONT ARG_COSTS case seconds)
    file(APPEND ${properties}
      "list(FIND ${name}_CASES \"${name}.${case}\" _found)\n"
      "if(NOT _found EQUAL -1)\n"
      "  set_tests_properties(\"${name}.${case}\" PROPERTIES COST ${seconds})\n"
      "endif()\n")
  endwhile()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/VxlSoname.cmake)

# vxl_module(<target> [PREFIX <include prefix>] [HEADERS <headers...>] [INCLUDE_ROOT <folder>])
#
# Gives a module its own include root: a folder in the build tree that holds links to the
# module's headers only, under <prefix>/ (default: the folder's path below src/; headers
# default to the *.hpp files of the folder). A target therefore sees its own headers and those
# of the modules it links, nothing else: an include across a wall fails to compile. A module
# whose headers already sit in a root of their own names it with INCLUDE_ROOT instead.
# Every module is recorded for the wall check (vxl_write_wall_table).
function(vxl_module target)
  cmake_parse_arguments(ARG "" "PREFIX;INCLUDE_ROOT" "HEADERS" ${ARGN})
  if(NOT DEFINED ARG_PREFIX)
    file(RELATIVE_PATH ARG_PREFIX ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_HEADERS AND NOT ARG_INCLUDE_ROOT)
    file(GLOB ARG_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  endif()
  set(headers)
  foreach(header ${ARG_HEADERS})
    get_filename_component(header ${header} ABSOLUTE)
    list(APPEND headers ${header})
  endforeach()
  if(ARG_INCLUDE_ROOT)
    set(root ${ARG_INCLUDE_ROOT})
    file(GLOB headers ${root}/${ARG_PREFIX}/*.hpp)
  else()
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${ARG_PREFIX})
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${ARG_PREFIX}/${name} SYMBOLIC)
    endforeach()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(headers)
    target_include_directories(${target} PUBLIC ${root})
  endif()
  set(included)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    list(APPEND included ${ARG_PREFIX}/${name})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VXL_MODULES ${target})
  set_target_properties(${target} PROPERTIES VXL_WALL_HEADERS "${included}" VXL_WALL_HEADER_FILES "${headers}")
endfunction()

# Appends a link to the list when it names a target, under the name of the target an alias
# stands for.
macro(_vxl_append_target list link)
  if(TARGET ${link})
    get_target_property(_vxl_aliased ${link} ALIASED_TARGET)
    if(_vxl_aliased)
      list(APPEND ${list} ${_vxl_aliased})
    else()
      list(APPEND ${list} ${link})
    endif()
  endif()
endmacro()

# The modules a target sees: those it links directly (any scope), then what they pass on to
# their users (their PUBLIC and INTERFACE links), as the compiler's include roots do.
function(_vxl_module_links target out)
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
  set(result)
  foreach(link ${links} ${passed})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    _vxl_append_target(result "${link}")
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_vxl_module_passes target out)
  get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
  set(result)
  foreach(link ${passed})
    if(link MATCHES "^\\$<LINK_ONLY:")
      continue()
    endif()
    _vxl_append_target(result "${link}")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vxl_write_wall_table(<file>): writes, for every module, the headers it owns, the files it is
# made of and the modules whose headers it may include. Call once every target exists; the
# check (scripts/check-walls.cmake) reads it and scans the sources.
function(vxl_write_wall_table file)
  get_property(modules GLOBAL PROPERTY VXL_MODULES)
  set(content "# Written by vxl_write_wall_table() from the CMake link graph.\nset(VXL_WALL_MODULES ${modules})\n")
  foreach(module ${modules})
    _vxl_module_links(${module} seen)
    set(queue ${seen})
    while(queue)
      list(POP_FRONT queue next)
      _vxl_module_passes(${next} passed)
      foreach(link ${passed})
        if(NOT link IN_LIST seen)
          list(APPEND seen ${link})
          list(APPEND queue ${link})
        endif()
      endforeach()
    endwhile()
    set(sees)
    foreach(link ${seen})
      if(link IN_LIST modules)
        list(APPEND sees ${link})
      endif()
    endforeach()
    get_target_property(headers ${module} VXL_WALL_HEADERS)
    get_target_property(header_files ${module} VXL_WALL_HEADER_FILES)
    get_target_property(source_dir ${module} SOURCE_DIR)
    get_target_property(type ${module} TYPE)
    set(files ${header_files})
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${module} SOURCES)
      foreach(source ${sources})
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
        if(source MATCHES "^${PROJECT_SOURCE_DIR}/" AND EXISTS ${source})
          list(APPEND files ${source})
        endif()
      endforeach()
    endif()
    string(APPEND content "set(VXL_WALL_${module}_HEADERS ${headers})\n")
    string(APPEND content "set(VXL_WALL_${module}_FILES ${files})\n")
    string(APPEND content "set(VXL_WALL_${module}_SEES ${sees})\n")
  endforeach()
  file(WRITE ${file} "${content}")
endfunction()

# vxl_precompile_headers(): precompiled headers of the standard library, JSON, fmt and spdlog,
# built once and used by every C++ library and program of the build, and a second one that adds
# GoogleTest for the suites. A heavy source is about 180,000 lines once preprocessed, nearly all
# of it those headers. Call once every target exists. Only headers whose meaning no target's own
# definitions change belong in them (a target they do not fit falls back to the headers' text).
option(VXL_PCH "Precompile the common library headers once for all C++ targets" OFF)
function(vxl_precompile_headers)
  if(NOT VXL_PCH)
    return()
  endif()
  set(common
    <algorithm> <array> <atomic> <charconv> <chrono> <cmath> <condition_variable> <cstddef>
    <cstdint> <cstdio> <cstdlib> <cstring> <deque> <expected> <filesystem> <fstream> <functional>
    <future> <limits> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view>
    <system_error> <thread> <unordered_map> <utility> <variant> <vector> <nlohmann/json.hpp>
    <fmt/format.h> <spdlog/spdlog.h>)
  file(WRITE ${PROJECT_BINARY_DIR}/vxl_pch.cpp "// The precompiled headers' own source.\n")
  # -pthread defines _REENTRANT, which a precompiled header must agree on with its users; most
  # targets get it from their libraries, so every one of them is given it.
  add_library(vxl_pch STATIC ${PROJECT_BINARY_DIR}/vxl_pch.cpp)
  target_link_libraries(vxl_pch PRIVATE vxl::options fmt::fmt spdlog::spdlog)
  target_compile_options(vxl_pch PRIVATE -pthread)
  target_precompile_headers(vxl_pch PRIVATE ${common})
  add_library(vxl_test_pch STATIC ${PROJECT_BINARY_DIR}/vxl_pch.cpp)
  target_link_libraries(vxl_test_pch PRIVATE vxl::options fmt::fmt spdlog::spdlog GTest::gtest GTest::gmock)
  target_compile_options(vxl_test_pch PRIVATE -pthread)
  target_precompile_headers(vxl_test_pch PRIVATE ${common} <gtest/gtest.h> <gmock/gmock.h>)
  set(library_definitions $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>
    $<TARGET_PROPERTY:spdlog::spdlog,INTERFACE_COMPILE_DEFINITIONS>)
  get_property(suites GLOBAL PROPERTY VXL_NATIVE_SUITES)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(sources ${target} SOURCES)
      if(target MATCHES "^vxl(_test)?_pch$" OR NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR NOT sources MATCHES "\\.cpp(;|$)")
        continue()
      endif()
      if(target IN_LIST suites)
        target_precompile_headers(${target} REUSE_FROM vxl_test_pch)
      else()
        target_precompile_headers(${target} REUSE_FROM vxl_pch)
      endif()
      # fmt's and spdlog's definitions change what their headers declare: every target gets
      # them, whether it links those libraries or not.
      target_compile_options(${target} PRIVATE -pthread)
      target_compile_definitions(${target} PRIVATE ${library_definitions})
    endforeach()
  endwhile()
endfunction()
