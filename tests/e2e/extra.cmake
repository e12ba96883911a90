# The end-to-end tests run the built programs: build them first.
add_dependencies(test_e2e VantrellLoadProgram vantrell-testprog vantrell-res)
add_dependencies(test_e2e vantrell-machine)
add_dependencies(test_e2e vantrell-archive vantrell-sample-dist)
