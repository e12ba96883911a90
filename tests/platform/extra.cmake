# Tests of starting programs and of the restart run the test program and the machine tool.
add_dependencies(test_platform vantrell-testprog vantrell-machine)
