# Run by the install_rules test: installs the build into PREFIX the way a packager would, checks
# that every file is in its place, and runs the installed programs from there on a scratch machine.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

foreach(file
    bin/vantrell-archive bin/vantrell-install bin/vantrell-machine bin/vantrell-project
    bin/vantrell-res bin/vantrell-sample-dist bin/vantrell-sample-install bin/VantrellLoadProgram
    share/vantrell/lang/vtriEnglish.txt share/vantrell/lang/vtriGerman.txt
    share/vantrell/lang/vtriFrench.txt
    share/vantrell/kit/VTRKIT.TXT share/vantrell/kit/VantrellLoadProgram.exe)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(NOT IS_DIRECTORY ${PREFIX}/bin OR EXISTS ${PREFIX}/bin/vantrell-testprog)
  message(FATAL_ERROR "a test helper was installed: bin/vantrell-testprog")
endif()
# The programs must come out as built: their resource section and appended data are part of them.
# The loader is the stripped copy the build made for distributions, in both places.
foreach(pair "vantrell-install;bin/vantrell-install" "VantrellLoadProgram.exe;bin/VantrellLoadProgram"
    "VantrellLoadProgram.exe;share/vantrell/kit/VantrellLoadProgram.exe")
  list(GET pair 0 built)
  list(GET pair 1 installed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILD_DIR}/bin/${built}
    ${PREFIX}/${installed} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${installed} differs from the built bin/${built}")
  endif()
endforeach()

# The installed programs on a machine of their own: the installed vantrell-machine finds the loader
# beside itself, and the installed resource tool reads the installed installation program.
set(machine ${PREFIX}-machine)
file(REMOVE_RECURSE ${machine})
macro(run_installed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VANTRELL_MACHINE=${machine} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}")
  endif()
endmacro()
run_installed(${PREFIX}/bin/vantrell-machine devkit)
run_installed(${PREFIX}/bin/vantrell-res show ${PREFIX}/bin/vantrell-install)
if(NOT out MATCHES "Resource: ")
  message(FATAL_ERROR "the installed vantrell-install shows no resources:\n${out}")
endif()
file(REMOVE_RECURSE ${machine} ${PREFIX})
