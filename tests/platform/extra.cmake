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

# Self-registering servers: a library that registers its class (and two that fail: one answers an
# error code, one has no entry point) and a program that registers itself with /REGSERVER.
foreach(variant "" "-failing" "-no-entry")
  add_library(vantrell-test-server${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/helpers/test_server.cpp)
  target_include_directories(vantrell-test-server${variant} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  add_dependencies(test_platform vantrell-test-server${variant})
endforeach()
vantrell_add_resources(vantrell-test-server DESCRIPTION helpers/test_server.res)
target_compile_definitions(vantrell-test-server-failing PRIVATE VANTRELL_SERVER_FAILS)
target_compile_definitions(vantrell-test-server-no-entry PRIVATE VANTRELL_SERVER_NO_ENTRY)
add_executable(vantrell-test-regserver ${CMAKE_CURRENT_LIST_DIR}/helpers/regserver_program.cpp)
target_link_libraries(vantrell-test-regserver PRIVATE vantrell_platform)
add_dependencies(test_platform vantrell-test-regserver)
target_compile_definitions(test_platform PRIVATE
  VANTRELL_TEST_SERVER="$<TARGET_FILE:vantrell-test-server>"
  VANTRELL_TEST_SERVER_FAILING="$<TARGET_FILE:vantrell-test-server-failing>"
  VANTRELL_TEST_SERVER_NO_ENTRY="$<TARGET_FILE:vantrell-test-server-no-entry>")
