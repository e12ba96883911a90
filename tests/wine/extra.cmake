# The Windows loader under Wine. One test program that ctest runs as one test: its fixture boots a
# Wine prefix of its own (several seconds) and an X server once for all of its cases, and the
# cases run one after the other, since every program of one prefix shares its desktop and the
# cases find their windows on it.
if(VANTRELL_SANITIZE)
  return()  # the Windows program is not built there (cmake/WindowsLoader.cmake)
endif()
file(GLOB wine_cases CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cases/*.cpp)
add_executable(test_wine ${wine_cases})
target_link_libraries(test_wine PRIVATE vantrell_library vantrell_test_support GTest::gtest_main)
vantrell_test_compile_options(test_wine)
target_compile_definitions(test_wine PRIVATE VANTRELL_BIN_DIR="${VANTRELL_BIN_DIR}"
  VANTRELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VANTRELL_WINDOWS_BIN_DIR="${VANTRELL_WINDOWS_BIN_DIR}")
add_dependencies(test_wine VantrellLoadProgram vantrell-res vantrell-sample-dist)
if(TARGET windows-loader)
  add_dependencies(test_wine windows-loader)
endif()
add_test(NAME wine.WindowsLoader COMMAND test_wine)
set_tests_properties(wine.WindowsLoader PROPERTIES TIMEOUT 300 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
