vantrell_add_resources(vantrell-install DESCRIPTION resources.res
  DEPENDS ../../resources/installtheme.bmp ../../resources/default.ico)
# What vantrell-project makes a project's installation program from: vantrell-install without its
# debugging information (a sixteenth of the size), made after the resources went in, so it carries
# them too. Packed into every setup.1 and kept as every product's uninstaller, the debugging
# information was most of a distribution's size and most of a small project's build time.
add_custom_command(TARGET vantrell-install POST_BUILD
  COMMAND ${CMAKE_STRIP} --strip-debug -o $<TARGET_FILE_DIR:vantrell-install>/vantrell-install-dist
          $<TARGET_FILE:vantrell-install>
  COMMENT "Stripping the installation program for distributions: vantrell-install-dist"
  VERBATIM)
