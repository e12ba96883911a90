# The installation program tests copy a built program of ours.
add_dependencies(test_engine vantrell-machine)
vantrell_add_resources(test_engine DESCRIPTION test_engine.res
  DEPENDS ../../resources/installtheme.bmp)
# The uninstall tests unregister a self-registering library server of the platform tests.
add_dependencies(test_engine vantrell-test-server)
target_compile_definitions(test_engine PRIVATE VANTRELL_TEST_SERVER="$<TARGET_FILE:vantrell-test-server>")
