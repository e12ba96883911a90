# build makes the project's installation program from vantrell-install.
add_dependencies(vantrell-project vantrell-install)
