# Build helpers. Each room is a static library made of the .cpp files of its folder, so adding a
# unit means adding a file; a room may add more (programs, resources) in an optional extra.cmake.

include(${CMAKE_CURRENT_LIST_DIR}/VantrellResources.cmake)

function(vantrell_room name)
  cmake_parse_arguments(ROOM "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  if(sources)
    add_library(vantrell_${name} STATIC ${sources})
    target_include_directories(vantrell_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vantrell_${name} PUBLIC ${ROOM_DEPS})
  else()
    add_library(vantrell_${name} INTERFACE)
    target_include_directories(vantrell_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vantrell_${name} INTERFACE ${ROOM_DEPS})
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/src/${name}/extra.cmake)
    include(${PROJECT_SOURCE_DIR}/src/${name}/extra.cmake)
  endif()
endfunction()

# tools/<name>/*.cpp becomes the program <name>; tools/<name>/extra.cmake may add to it.
# tools/common is what the programs share (their command lines, on CLI11), not a program.
function(vantrell_tools)
  file(GLOB common CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/common/*.cpp)
  add_library(vantrell_tool_common STATIC ${common})
  target_include_directories(vantrell_tool_common PUBLIC ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(vantrell_tool_common PUBLIC vantrell_library CLI11::CLI11)
  target_compile_definitions(vantrell_tool_common PRIVATE VANTRELL_VERSION="${PROJECT_VERSION}")
  file(GLOB dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tools/*)
  foreach(dir ${dirs})
    get_filename_component(tool ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND NOT tool STREQUAL "common")
      file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
      if(sources)
        add_executable(${tool} ${sources})
        target_link_libraries(${tool} PRIVATE vantrell_library vantrell_tool_common)
      endif()
      if(EXISTS ${dir}/extra.cmake)
        include(${dir}/extra.cmake)
      endif()
    endif()
  endforeach()
endfunction()

# The test programs' own files. In an optimized build they are compiled with the debugging level
# of optimization: the library they test keeps its own, and most of a test file's compile time was
# the full optimizer working through the expansion of the assertion macros (no optimization at all
# compiles a little faster still, but makes the fault loops run four times as long). GoogleTest
# and the standard headers come precompiled, once for all of them: the support library makes the
# header and every test program reads it (a header per program cost as much as it saved). The
# compiler refuses a precompiled header made with other options, and -Werror makes that refusal
# stop the build.
set(VANTRELL_TEST_HEADERS <gtest/gtest.h> <algorithm> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <set> <sstream> <string> <vector>)
function(vantrell_test_compile_options target)
  if(target STREQUAL "vantrell_test_support")
    target_precompile_headers(${target} PRIVATE ${VANTRELL_TEST_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM vantrell_test_support)
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>)
endfunction()

# tests/<room>/*.cpp becomes the test program test_<room>, linked with its room; tests/<room>/
# extra.cmake may add fixtures or helper programs. Every test runs with its own scratch machine
# (see tests/support/).
function(vantrell_tests)
  file(GLOB support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  add_library(vantrell_test_support STATIC ${support})
  target_include_directories(vantrell_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(vantrell_test_support PUBLIC vantrell_platform GTest::gtest)
  vantrell_test_compile_options(vantrell_test_support)
  file(GLOB dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/*)
  foreach(dir ${dirs})
    get_filename_component(room ${dir} NAME)
    if(NOT IS_DIRECTORY ${dir} OR room STREQUAL "support" OR room STREQUAL "fuzz")
      continue()
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(sources)
      add_executable(test_${room} ${sources})
      if(TARGET vantrell_${room})
        target_link_libraries(test_${room} PRIVATE vantrell_${room})
      else()
        target_link_libraries(test_${room} PRIVATE vantrell_library)
      endif()
      target_link_libraries(test_${room} PRIVATE vantrell_test_support GTest::gtest_main)
      target_compile_definitions(test_${room} PRIVATE VANTRELL_BIN_DIR="${VANTRELL_BIN_DIR}"
        VANTRELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      vantrell_test_compile_options(test_${room})
      gtest_discover_tests(test_${room} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
    if(EXISTS ${dir}/extra.cmake)
      include(${dir}/extra.cmake)
    endif()
  endforeach()
  include(${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz.cmake OPTIONAL)
endfunction()
