# What keeps a build from scratch short: the compiler cache when the machine has one, and the LLVM
# linker when the compiler can use it. Both change how fast, never what is built.

# ccache, unless a launcher was chosen. The test programs' precompiled headers are cached only with
# the sloppiness below (their time stamps and macros would otherwise make every call a miss), so a
# ccache given on the command line gets it too.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VANTRELL_CCACHE ccache)
  set(launcher ${VANTRELL_CCACHE})
else()
  set(launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
if(launcher)
  get_filename_component(launcherName "${launcher}" NAME)
  if(launcherName STREQUAL "ccache")
    set(launcher env CCACHE_SLOPPINESS=pch_defines,time_macros ${launcher})
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# lld links the many test programs and tools in a fraction of the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VANTRELL_HAVE_LLD)
if(VANTRELL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
