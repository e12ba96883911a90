# The tool tests run the built vantrell-archive program.
if(TARGET test_archive AND TARGET vantrell-archive)
  add_dependencies(test_archive vantrell-archive)
endif()
