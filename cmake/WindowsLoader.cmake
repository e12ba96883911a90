# The loader as a 32-bit Windows program, built beside the Linux one when the mingw-w64 cross
# compiler is there (scripts/install-deps.sh installs it): an external project over
# cmake/windows-loader with the toolchain cmake/toolchain-mingw32.cmake. It makes
#   bin/windows/VantrellLoadProgram.exe   the loader on the Win32 back end, with its resources
#   bin/windows/vantrell-wine-helper.exe  the Windows test program of tests/wine
# Without the cross compiler (or with -DVANTRELL_WINDOWS_LOADER=OFF) nothing of it is built and
# the Wine tests say why they skip. The sanitizer build leaves it out: the Windows program is not
# built with the sanitizers, so running it there again would test nothing new.
find_program(VANTRELL_MINGW_CXX NAMES i686-w64-mingw32-g++-posix)
find_program(VANTRELL_MINGW_WINDRES NAMES i686-w64-mingw32-windres)
option(VANTRELL_WINDOWS_LOADER "Build the loader as a Windows program when the cross compiler is there" ON)
set(VANTRELL_WINDOWS_BIN_DIR "")
if(VANTRELL_SANITIZE OR NOT VANTRELL_WINDOWS_LOADER)
  return()
endif()
if(NOT VANTRELL_MINGW_CXX OR NOT VANTRELL_MINGW_WINDRES)
  message(STATUS "No i686-w64-mingw32 cross compiler: the Windows loader is not built")
  return()
endif()
set(VANTRELL_WINDOWS_BIN_DIR ${VANTRELL_BIN_DIR}/windows)

include(ExternalProject)
# The loader's resources as a resource script, from the description the Linux loader's section
# is made of (configured by vantrell_add_resources), so both carry the same version.
set(rc_dir ${CMAKE_BINARY_DIR}/resources/windows)
set(rc ${rc_dir}/VantrellLoadProgram.rc)
add_custom_command(OUTPUT ${rc}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${rc_dir}
  COMMAND ${CMAKE_COMMAND} -E env VANTRELL_MACHINE=${CMAKE_BINARY_DIR}/resources/machine-windows-rc
          $<TARGET_FILE:vantrell-res> rc ${CMAKE_BINARY_DIR}/resources/VantrellLoadProgram.res ${rc}
          --base ${PROJECT_SOURCE_DIR}/src/loader/resources
  DEPENDS vantrell-res ${CMAKE_BINARY_DIR}/resources/VantrellLoadProgram.res
          ${PROJECT_SOURCE_DIR}/src/loader/resources/logo.bmp
          ${PROJECT_SOURCE_DIR}/src/loader/resources/loader.ico
  COMMENT "Resource script of the Windows loader"
  VERBATIM)
add_custom_target(windows-loader-rc DEPENDS ${rc})

set(launchers)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  # A launcher may be a list (env CCACHE_SLOPPINESS=... ccache): it travels joined by the list
  # separator below, or its items would reach the inner configure as arguments of their own.
  string(REPLACE ";" "|" cxxLauncher "${CMAKE_CXX_COMPILER_LAUNCHER}")
  string(REPLACE ";" "|" cLauncher "${CMAKE_C_COMPILER_LAUNCHER}")
  set(launchers -DCMAKE_CXX_COMPILER_LAUNCHER=${cxxLauncher} -DCMAKE_C_COMPILER_LAUNCHER=${cLauncher})
endif()
ExternalProject_Add(windows-loader
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/windows-loader
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows-loader
  CMAKE_ARGS -G Ninja -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw32.cmake
             -DVANTRELL_LOADER_RC=${rc} -DVANTRELL_OUTPUT_DIR=${VANTRELL_WINDOWS_BIN_DIR}
             ${launchers}
  LIST_SEPARATOR |
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS windows-loader-rc)
