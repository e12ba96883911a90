# Resources of our own executables: version information, bitmaps, icons and data files go into a
# ".vtrlres" section that the machine layer finds through the ELF section table (so data appended
# to a copy of the program later does not hide it).
#
#   vantrell_add_resources(<target> DESCRIPTION <file> [DEPENDS <files>...])
#
# After <target> is linked, vantrell-res turns the description into the section's contents and
# objcopy adds it to the executable. The description is configured first (@PROJECT_VERSION@ and
# other @VARIABLES@ are replaced); relative resource file names are taken from the description's
# own folder. DEPENDS names files (bitmaps, icons) whose change should rebuild the target.
function(vantrell_add_resources target)
  cmake_parse_arguments(RES "" "DESCRIPTION" "DEPENDS" ${ARGN})
  if(NOT RES_DESCRIPTION)
    message(FATAL_ERROR "vantrell_add_resources(${target}): DESCRIPTION is required")
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "vantrell_add_resources(${target}): objcopy (binutils) was not found")
  endif()
  get_filename_component(description ${RES_DESCRIPTION} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
  get_filename_component(base ${description} DIRECTORY)
  set(dir ${CMAKE_BINARY_DIR}/resources)
  configure_file(${description} ${dir}/${target}.res @ONLY)
  set(depends ${dir}/${target}.res)
  foreach(file ${RES_DEPENDS})
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${base})
    list(APPEND depends ${file})
  endforeach()
  # The tool runs on a machine of its own in the build tree, never on the developer's; one per
  # target, so that parallel builds never set up the same machine at once.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env VANTRELL_MACHINE=${dir}/machine-${target}
            $<TARGET_FILE:vantrell-res> build ${dir}/${target}.res ${dir}/${target}.vtrlres
            --base ${base}
    COMMAND ${CMAKE_OBJCOPY} --add-section .vtrlres=${dir}/${target}.vtrlres
            $<TARGET_FILE:${target}>
    COMMENT "Adding resources to ${target}"
    VERBATIM)
  add_dependencies(${target} vantrell-res)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${depends})
endfunction()
