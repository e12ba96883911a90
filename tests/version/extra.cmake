# The test program carries resources of its own, and runs the built machine and resource tools and
# reads the built loader.
vantrell_add_resources(test_version DESCRIPTION test_version.res
  DEPENDS ../../resources/default.bmp ../../resources/default.ico)
add_dependencies(test_version vantrell-machine vantrell-res)
if(TARGET VantrellLoadProgram)
  add_dependencies(test_version VantrellLoadProgram)
endif()
target_compile_definitions(test_version PRIVATE VANTRELL_PROJECT_VERSION="${PROJECT_VERSION}")
