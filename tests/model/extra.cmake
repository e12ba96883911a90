# Installing files registers the test servers of tests/platform (libraries and a program) and
# holds files open from a second process.
add_dependencies(test_model vantrell-test-server vantrell-test-server-failing
  vantrell-test-server-no-entry vantrell-test-regserver vantrell-file-holder)
target_compile_definitions(test_model PRIVATE
  VANTRELL_TEST_SERVER="$<TARGET_FILE:vantrell-test-server>"
  VANTRELL_TEST_SERVER_FAILING="$<TARGET_FILE:vantrell-test-server-failing>"
  VANTRELL_TEST_SERVER_NO_ENTRY="$<TARGET_FILE:vantrell-test-server-no-entry>")
