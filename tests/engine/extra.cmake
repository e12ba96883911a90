# The installation program tests copy a built program of ours.
add_dependencies(test_engine vantrell-machine)
vantrell_add_resources(test_engine DESCRIPTION test_engine.res
  DEPENDS ../../resources/installtheme.bmp)
