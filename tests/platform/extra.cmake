# Tests of starting programs and of the restart run the test program and the machine tool.
add_dependencies(test_platform vantrell-testprog vantrell-machine)

# The second process of the share-mode tests: it holds files and its own executable.
add_executable(vantrell-file-holder ${CMAKE_CURRENT_LIST_DIR}/helpers/file_holder.cpp)
target_link_libraries(vantrell-file-holder PRIVATE vantrell_platform)
add_dependencies(test_platform vantrell-file-holder)

# A host shared object that plays a self-registering library in the loading tests.
add_library(vantrell-test-library SHARED ${CMAKE_CURRENT_LIST_DIR}/helpers/test_library.cpp)
add_dependencies(test_platform vantrell-test-library)
target_compile_definitions(test_platform PRIVATE VANTRELL_TEST_LIBRARY="$<TARGET_FILE:vantrell-test-library>")
