# Manual pages, from docs/man/. sample_tools_install_man(COMPONENT PAGE
# [LINK...] [install() arguments]) writes PAGE (a name such as node_heap.3;
# its source is PAGE.in, configured with @ONLY, or PAGE itself) into
# <build>/man/man<section>/, installs it into the component's
# share/man/man<section>/ and beside it each LINK (heap_push.3) as a symbolic
# link to it. A Debian package gets them compressed (gzip -9n), as Debian
# wants. With the tests, man.PAGE checks the page with mandoc -T lint and
# groff -ww -z: any message fails it. Windows installs have no manual pages.
set(sample_tools_man_source_dir "${CMAKE_CURRENT_LIST_DIR}/../docs/man")
cmake_path(NORMAL_PATH sample_tools_man_source_dir)

function(sample_tools_install_man component page)
  if(WIN32)
    return()
  endif()
  set(links)
  set(install_args)
  foreach(arg IN LISTS ARGN)
    if(arg MATCHES "\\.[1-9]$")
      list(APPEND links "${arg}")
    else()
      list(APPEND install_args "${arg}")
    endif()
  endforeach()
  string(REGEX MATCH "[1-9]$" section "${page}")
  set(dir "${PROJECT_BINARY_DIR}/man/man${section}")
  set(source "${sample_tools_man_source_dir}/${page}")
  if(EXISTS "${source}.in")
    configure_file("${source}.in" "${dir}/${page}" @ONLY)
  else()
    configure_file("${source}" "${dir}/${page}" COPYONLY)
  endif()
  set(suffix "")
  if(sample_tools_debian_layout)
    set(suffix ".gz")
    find_program(SAMPLE_TOOLS_GZIP gzip REQUIRED)
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/man/debian/man${section}")
    set(dir "${PROJECT_BINARY_DIR}/man/debian/man${section}")
    execute_process(COMMAND "${SAMPLE_TOOLS_GZIP}" -9nc INPUT_FILE "${PROJECT_BINARY_DIR}/man/man${section}/${page}"
                    OUTPUT_FILE "${dir}/${page}.gz" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(files "${dir}/${page}${suffix}")
  foreach(link IN LISTS links)
    file(CREATE_LINK "${page}${suffix}" "${dir}/${link}${suffix}" SYMBOLIC)
    if(NOT suffix STREQUAL "")
      file(CREATE_LINK "${page}" "${PROJECT_BINARY_DIR}/man/man${section}/${link}" SYMBOLIC)
    endif()
    list(APPEND files "${dir}/${link}${suffix}")
  endforeach()
  install(FILES ${files} DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}" COMPONENT ${component}
          ${install_args})
  if(SAMPLE_TOOLS_BUILD_TESTS)
    add_test(NAME man.${page}
             COMMAND sh "${sample_tools_man_source_dir}/check_man.sh" "${PROJECT_BINARY_DIR}/man"
                     "man${section}/${page}" ${links})
    set_tests_properties(man.${page} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
