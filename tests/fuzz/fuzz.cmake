# Fuzz targets: tests/fuzz/fuzz_<name>.cpp defines LLVMFuzzerTestOneInput and may define
# VantrellFuzzSeeds to make valid seed inputs in code. With clang and VANTRELL_LIBFUZZER the target
# is a libFuzzer program, and <name>_seeds DIR writes its seeds into a corpus folder; otherwise it
# links the replay driver, which runs a fixed number of deterministic mutations of the seeds as an
# ordinary test (under the sanitizers in that build).
option(VANTRELL_LIBFUZZER "Build the fuzz targets with libFuzzer (clang only)" OFF)
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
if(NOT VANTRELL_LIBFUZZER)
  # One compile of the replay driver for every target.
  add_library(vantrell_fuzz_driver OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzDriver.cpp)
endif()
foreach(src ${fuzz_sources})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE vantrell_library vantrell_test_support)
  if(VANTRELL_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_executable(${name}_seeds ${src} ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzSeeds.cpp)
    target_link_libraries(${name}_seeds PRIVATE vantrell_library vantrell_test_support)
  else()
    target_link_libraries(${name} PRIVATE vantrell_fuzz_driver)
    # The replay target's own file is test code: built as the test programs' files are.
    vantrell_test_compile_options(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endforeach()
