# The installation program tests copy a built program of ours.
add_dependencies(test_engine vantrell-machine)
