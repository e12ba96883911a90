# The launcher tests start the test program, the program server and run the machine tool's restart.
add_dependencies(test_system vantrell-testprog vantrell-machine vantrell-test-regserver)
