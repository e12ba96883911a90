# The end-to-end tests run the built programs: build them first.
add_dependencies(test_e2e VantrellLoadProgram vantrell-testprog vantrell-res)
add_dependencies(test_e2e vantrell-machine)
add_dependencies(test_e2e vantrell-archive vantrell-sample-dist)
add_dependencies(test_e2e vantrell-install)

# Installing one file across a restart: a small installation program, the test server library
# and a second process that holds the installed file.
add_executable(vantrell-test-install-file ${CMAKE_CURRENT_LIST_DIR}/helpers/install_file.cpp)
target_link_libraries(vantrell-test-install-file PRIVATE vantrell_model)
add_dependencies(test_e2e vantrell-test-install-file vantrell-test-server vantrell-file-holder)
target_compile_definitions(test_e2e PRIVATE VANTRELL_TEST_SERVER="$<TARGET_FILE:vantrell-test-server>")
add_dependencies(test_e2e vantrell-project vantrell-install)

# The installation run's faults: a net distribution served by a small web server of the tests.
find_program(VANTRELL_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
target_compile_definitions(test_e2e PRIVATE
  VANTRELL_SYSTEM_PYTHON3="${VANTRELL_SYSTEM_PYTHON3}"
  VANTRELL_DIST_SERVER="${CMAKE_CURRENT_LIST_DIR}/helpers/dist_server.py")
