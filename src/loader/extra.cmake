# The loader program. Its main program lives in program/ so that the room's library (trailer,
# reader, extraction, the self-extract writers the engine calls) carries nothing of it.
add_executable(VantrellLoadProgram ${PROJECT_SOURCE_DIR}/src/loader/program/main.cpp
  ${PROJECT_SOURCE_DIR}/src/loader/program/LoaderMain.cpp)
target_link_libraries(VantrellLoadProgram PRIVATE vantrell_loader)
vantrell_add_resources(VantrellLoadProgram DESCRIPTION resources/VantrellLoadProgram.res
  DEPENDS logo.bmp loader.ico)

# The sample distribution (samples/): an installation program that shows what it was given, and
# the small tool that packs it with the presetup files in either layout.
add_executable(vantrell-sample-install ${PROJECT_SOURCE_DIR}/samples/sample-install/main.cpp)
target_link_libraries(vantrell-sample-install PRIVATE vantrell_platform)
add_executable(vantrell-sample-dist ${PROJECT_SOURCE_DIR}/samples/make-dist/main.cpp)
target_link_libraries(vantrell-sample-dist PRIVATE vantrell_loader vantrell_archive)
