# The loader program. Its main program lives in program/ so that the room's library (trailer,
# reader, extraction, the self-extract writers the engine calls) carries nothing of it.
add_executable(VantrellLoadProgram ${PROJECT_SOURCE_DIR}/src/loader/program/main.cpp
  ${PROJECT_SOURCE_DIR}/src/loader/program/LoaderMain.cpp)
target_link_libraries(VantrellLoadProgram PRIVATE vantrell_loader)
vantrell_add_resources(VantrellLoadProgram DESCRIPTION resources/VantrellLoadProgram.res
  DEPENDS logo.bmp loader.ico)
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "strip (binutils) was not found: it makes the loader that distributions ship")
endif()
# What distributions ship as setup.exe: the loader without its debugging information and symbols
# (a twentieth of the size), made after the resources went in, so it carries them too. The built
# program keeps everything for the debugger; vantrell-machine devkit takes this copy.
add_custom_command(TARGET VantrellLoadProgram POST_BUILD
  COMMAND ${CMAKE_STRIP} --strip-all -o $<TARGET_FILE_DIR:VantrellLoadProgram>/VantrellLoadProgram.exe
          $<TARGET_FILE:VantrellLoadProgram>
  COMMENT "Stripping the loader for distributions: VantrellLoadProgram.exe"
  VERBATIM)

# The sample distribution (samples/): an installation program that shows what it was given, and
# the small tool that packs it with the presetup files in either layout.
add_executable(vantrell-sample-install ${PROJECT_SOURCE_DIR}/samples/sample-install/main.cpp)
target_link_libraries(vantrell-sample-install PRIVATE vantrell_platform)
add_executable(vantrell-sample-dist ${PROJECT_SOURCE_DIR}/samples/make-dist/main.cpp)
target_link_libraries(vantrell-sample-dist PRIVATE vantrell_loader vantrell_archive
                      vantrell_tool_common)
