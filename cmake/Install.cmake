# What `cmake --install` puts in place, so that the toolkit can be packaged:
#
#   bin/                      the programs, and the loader program beside them (where
#                             `vantrell-machine devkit` and `vantrell-project` look for it)
#   share/vantrell/lang/      the language files (vtriEnglish.txt, ...)
#   share/vantrell/kit/       the product directory a development machine registers: the marker
#                             file VTRKIT.TXT and the loader as VantrellLoadProgram.exe
#
# Programs are copied as built: their resource section is part of the file, and nothing here may
# rewrite them (no stripping, no run path to change, since every library they use is static or the
# system's). The loader is the one exception, and the build makes it: the stripped copy that
# distributions ship (VantrellLoadProgram.exe in the build's bin/, its resources kept).
include(GNUInstallDirs)

set(VANTRELL_INSTALLED_PROGRAMS
  vantrell-archive vantrell-install vantrell-machine vantrell-project vantrell-res
  vantrell-sample-dist vantrell-sample-install)
install(TARGETS ${VANTRELL_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(VANTRELL_SHIPPED_LOADER $<TARGET_FILE_DIR:VantrellLoadProgram>/VantrellLoadProgram.exe)
install(PROGRAMS ${VANTRELL_SHIPPED_LOADER} DESTINATION ${CMAKE_INSTALL_BINDIR}
  RENAME VantrellLoadProgram)

file(GLOB VANTRELL_LANGUAGE_FILES ${PROJECT_SOURCE_DIR}/src/i18n/lang/vtri*.txt)
install(FILES ${VANTRELL_LANGUAGE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrell/lang)

set(VANTRELL_KIT_DIR ${CMAKE_INSTALL_DATADIR}/vantrell/kit)
install(PROGRAMS ${VANTRELL_SHIPPED_LOADER} DESTINATION ${VANTRELL_KIT_DIR}
  RENAME VantrellLoadProgram.exe)
install(FILES ${PROJECT_SOURCE_DIR}/resources/VTRKIT.TXT DESTINATION ${VANTRELL_KIT_DIR})

# The rules checked the way a packager uses them: an install into a scratch prefix, then the
# installed programs run from there on a scratch machine.
add_test(NAME install_rules
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -DPREFIX=${CMAKE_BINARY_DIR}/install-check -P ${CMAKE_CURRENT_LIST_DIR}/InstallCheck.cmake)
set_tests_properties(install_rules PROPERTIES TIMEOUT 120)
