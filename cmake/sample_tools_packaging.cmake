# How the components are packaged. sample_tools_install_docs installs each
# component's licence; with SAMPLE_TOOLS_PACKAGE=ON the build is a package
# build, and sample_tools_packaging_cpack (called once every install rule is
# known) sets CPack up: Debian packages and a .tar.gz on Linux, zips with
# mingw-w64. The version is project()'s alone; the Debian changelog is made
# from CHANGELOG.md, whose newest released section must be that version.

# The Debian package of each component, named after what it holds; the
# runtime package after the library's SONAME, libnode_queue.so.<major>, as
# Debian names library packages (an underscore becomes a hyphen).
set(sample_tools_deb_name_sample_echo sample-echo)
set(sample_tools_deb_name_node_queue_runtime libnode-queue${PROJECT_VERSION_MAJOR})
set(sample_tools_deb_name_node_queue libnode-queue-dev)

if(SAMPLE_TOOLS_PACKAGE AND NOT WIN32)
  set(sample_tools_debian_layout ON)
else()
  set(sample_tools_debian_layout OFF)
endif()
set(SAMPLE_TOOLS_PACKAGE_CONTACT "sample_tools maintainers <maintainers@sample-tools.example.org>"
    CACHE STRING "The packages' maintainer, as Name <address>")

# The Debian architecture of the packages: that of the compiler's target, so
# that a -m32 build (cmake/toolchains/linux-x86.cmake) makes i386 packages
# on an amd64 machine.
if(sample_tools_debian_layout)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|i.86)$")
    set(sample_tools_deb_arch_default i386)
  else()
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH OUTPUT_VARIABLE sample_tools_deb_arch_default
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(SAMPLE_TOOLS_DEB_ARCH "${sample_tools_deb_arch_default}"
      CACHE STRING "The Debian architecture of the packages")
  execute_process(COMMAND dpkg-architecture -a${SAMPLE_TOOLS_DEB_ARCH} -qDEB_HOST_MULTIARCH
                  OUTPUT_VARIABLE sample_tools_deb_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  # Both architectures' -dev packages install side by side only when what
  # differs between them lies below the multiarch library directory.
  if(NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib/${sample_tools_deb_multiarch}")
    message(FATAL_ERROR "a Debian package build for ${SAMPLE_TOOLS_DEB_ARCH} installs its libraries "
                        "in lib/${sample_tools_deb_multiarch}, not ${CMAKE_INSTALL_LIBDIR}")
  endif()
endif()

# The linker of mingw-w64 writes the time of the link into a DLL's export
# table (and the header, which the strip of CPack then sets to
# SOURCE_DATE_EPOCH); without it two builds of the library zip differ.
if(SAMPLE_TOOLS_PACKAGE AND MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()

# Debian's build flags for the packages (hardening with bindnow included), on
# top of the project's own optimisation: dpkg-buildflags' -O2 is left out, so
# the build type's -O3 stays the only level. Its -ffile-prefix-map maps the
# source directory, where it runs, to ".", so the debug information names no
# path of the machine that built it. No flag costs the heap anything:
# heap_push and heap_pop compile to the same instructions with and without
# them (x86-64 and -m32). bench/ab.py (10 interleaved runs) found 19 of 21
# cells unchanged (p > 0.05) and two about 1 % apart in opposite directions
# (hold_16keys/131072 1.010, astar_arena 0.988; run again, the hold_16keys
# cells gave 1.013 at 131072 and 0.950 at 1024), where only the driver's own
# code differs. The utility into a pipe (bench/ab_echo.py): wall time 1.001
# of the unhardened build's (U test p = 0.17), CPU time 0.999 (p = 0.57).
option(SAMPLE_TOOLS_DEB_BUILDFLAGS "Compile a Debian package build with dpkg-buildflags' flags" ON)
if(sample_tools_debian_layout AND SAMPLE_TOOLS_DEB_BUILDFLAGS)
  foreach(kind IN ITEMS CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env DEB_HOST_ARCH=${SAMPLE_TOOLS_DEB_ARCH}
                            DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${kind}
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE flags
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "(^| )-O[0-9s]( |$)" " " sample_tools_deb_${kind} " ${flags}")
  endforeach()
  string(APPEND CMAKE_C_FLAGS "${sample_tools_deb_CFLAGS} ${sample_tools_deb_CPPFLAGS}")
  string(APPEND CMAKE_CXX_FLAGS "${sample_tools_deb_CXXFLAGS} ${sample_tools_deb_CPPFLAGS}")
  foreach(kind IN ITEMS EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS "${sample_tools_deb_LDFLAGS}")
  endforeach()
endif()

# Writes the Debian changelog of this version, gzip -9n compressed, to OUT
# from CHANGELOG.md: one entry per released section ("## [X.Y.Z] - DATE"),
# newest first, each group of the section a bullet with its items below it.
function(sample_tools_debian_changelog out)
  set(markdown "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${markdown}")
  # Line by line without a CMake list, which would split at a semicolon and
  # join lines across a square bracket.
  file(READ "${markdown}" rest)
  string(APPEND rest "\n## end\n")
  set(text "")
  set(entry "")
  set(first_version "")
  set(item "")
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
    if(NOT item STREQUAL "" AND NOT line MATCHES "^  +[^ ]")
      sample_tools_wrap_item("${item}" wrapped)
      string(APPEND entry "${wrapped}")
      set(item "")
    endif()
    if(line MATCHES "^## ")
      if(NOT entry STREQUAL "")
        string(APPEND text "${entry}\n -- ${SAMPLE_TOOLS_PACKAGE_CONTACT}  ${date}\n\n")
        set(entry "")
      endif()
      if(line MATCHES "^## \\[([0-9]+\\.[0-9]+\\.[0-9]+)\\] - ([0-9]+-[0-9]+-[0-9]+)$")
        set(version "${CMAKE_MATCH_1}")
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C date -u -R -d "${CMAKE_MATCH_2}"
                        OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        if(NOT first_version)
          set(first_version "${version}")
          set(first_date "${CMAKE_MATCH_2}")
        endif()
        set(entry "sample-tools (${version}) unstable; urgency=medium\n\n")
      endif()
    elseif(NOT entry STREQUAL "" AND line MATCHES "^### (.+)")
      string(APPEND entry "  * ${CMAKE_MATCH_1}:\n")
    elseif(NOT entry STREQUAL "" AND line MATCHES "^- (.+)")
      set(item "${CMAKE_MATCH_1}")
    elseif(NOT item STREQUAL "" AND line MATCHES "^  +(.+)")
      string(APPEND item " ${CMAKE_MATCH_1}")
    endif()
  endwhile()
  if(NOT first_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md: the newest released section is \"${first_version}\", not "
                        "this version, ${PROJECT_VERSION}; add its section (CONTRIBUTING.md)")
  endif()
  file(WRITE "${out}.txt" "${text}")
  find_program(SAMPLE_TOOLS_GZIP gzip REQUIRED)
  execute_process(COMMAND "${SAMPLE_TOOLS_GZIP}" -9nc INPUT_FILE "${out}.txt" OUTPUT_FILE "${out}"
                  COMMAND_ERROR_IS_FATAL ANY)
  # Every artefact's time is the release's (midnight UTC of its date), so
  # that two builds of one version are the same bytes.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C date -u +%s -d "${first_date}"
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(SAMPLE_TOOLS_SOURCE_DATE_EPOCH "${epoch}" PARENT_SCOPE)
endfunction()

# Sets OUT to ITEM as a second-level bullet, wrapped before column 80.
function(sample_tools_wrap_item item out)
  # Semicolons and square brackets stand in for themselves while the words
  # are a list.
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(REPLACE ";" "${semicolon}" item "${item}")
  string(REPLACE "[" "${open}" item "${item}")
  string(REPLACE "]" "${close}" item "${item}")
  string(REPLACE " " ";" words "${item}")
  set(result "")
  set(line "    -")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER 78 AND NOT line STREQUAL "    -")
      string(APPEND result "${line}\n")
      set(line "     ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  set(result "${result}${line}\n")
  string(REPLACE "${semicolon}" ";" result "${result}")
  string(REPLACE "${open}" "[" result "${result}")
  string(REPLACE "${close}" "]" result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Every package build checks CHANGELOG.md against the version; the Debian
# packages install what it gives.
if(SAMPLE_TOOLS_PACKAGE)
  set(sample_tools_debian_changelog "${PROJECT_BINARY_DIR}/debian/changelog.gz")
  sample_tools_debian_changelog("${sample_tools_debian_changelog}")
endif()

# Installs the licence of COMPONENT. A Debian package gets it as its copyright
# file, with the changelog beside it, in /usr/share/doc/<package>/; any other
# install puts it in share/doc/DOC_DIR/ (none when DOC_DIR is empty). Further
# arguments (EXCLUDE_FROM_ALL) go to install().
function(sample_tools_install_docs component doc_dir)
  set(licence "${PROJECT_SOURCE_DIR}/LICENSE")
  if(sample_tools_debian_layout)
    set(dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${sample_tools_deb_name_${component}}")
    install(FILES "${licence}" DESTINATION "${dir}" RENAME copyright COMPONENT ${component} ${ARGN})
    install(FILES "${sample_tools_debian_changelog}" DESTINATION "${dir}" COMPONENT ${component}
            ${ARGN})
  elseif(doc_dir)
    install(FILES "${licence}" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${doc_dir}"
            COMPONENT ${component} ${ARGN})
  endif()
endfunction()

# Writes the runtime package's symbols file to DIR/symbols, from the committed
# node_queue/libnode_queue.symbols (each exported symbol with the version that
# first had it: a program depends on the newest version among the symbols it
# uses), and its shlibs file to DIR/shlibs, which asks for the newest version
# in the symbols file, for tools that read shlibs alone.
function(sample_tools_debian_symbols dir)
  set(runtime "${sample_tools_deb_name_node_queue_runtime}")
  set(source "${PROJECT_SOURCE_DIR}/node_queue/libnode_queue.symbols")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(STRINGS "${source}" lines)
  list(GET lines 0 header)
  set(want "libnode_queue.so.${PROJECT_VERSION_MAJOR} ${runtime} #MINVER#")
  if(NOT header STREQUAL want)
    message(FATAL_ERROR "${source} starts with \"${header}\", not \"${want}\"")
  endif()
  set(newest 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ [^ ]+ ([0-9][0-9.]*)$")
      if(CMAKE_MATCH_1 VERSION_GREATER PROJECT_VERSION)
        message(FATAL_ERROR "${source}: \"${line}\" is newer than this version, ${PROJECT_VERSION}")
      elseif(CMAKE_MATCH_1 VERSION_GREATER newest)
        set(newest "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  configure_file("${source}" "${dir}/symbols" COPYONLY)
  file(WRITE "${dir}/shlibs" "libnode_queue ${PROJECT_VERSION_MAJOR} ${runtime} (>= ${newest})\n")
endfunction()

macro(sample_tools_packaging_cpack)
  set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
  set(CPACK_PACKAGE_VENDOR "the sample_tools authors")
  set(CPACK_PACKAGE_CONTACT "${SAMPLE_TOOLS_PACKAGE_CONTACT}")
  # CPackDeb puts the summary before a component's description unless it is
  # CPack's default one; each description below starts with its own synopsis.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
  set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
  set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
  # Stripped everywhere; the Debian generator strips its own copies itself,
  # keeping what it strips for the -dbgsym packages
  # (cmake/sample_tools_cpack_project.cmake).
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/sample_tools_cpack_project.cmake")
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/sample_tools_cpack_pre_build.cmake")
  set(CPACK_SAMPLE_TOOLS_SOURCE_DATE_EPOCH "${SAMPLE_TOOLS_SOURCE_DATE_EPOCH}")
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/sample_tools_cpack_post_build.cmake")
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_COMPONENTS_ALL sample_echo node_queue_runtime node_queue)
  if(NOT SAMPLE_TOOLS_BUILD_SAMPLE_ECHO)
    list(REMOVE_ITEM CPACK_COMPONENTS_ALL sample_echo)
  endif()
  set(CPACK_COMPONENT_NODE_QUEUE_DEPENDS node_queue_runtime)

  if(WIN32)
    # One zip for the utility, one for the library's two components.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
    # Both unzip into one directory named after the version.
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86")
    set(CPACK_COMPONENT_SAMPLE_ECHO_GROUP sample_echo)
    set(CPACK_COMPONENT_NODE_QUEUE_GROUP node_queue)
    set(CPACK_COMPONENT_NODE_QUEUE_RUNTIME_GROUP node_queue)
    set(CPACK_ARCHIVE_SAMPLE_ECHO_FILE_NAME "sample_echo-${PROJECT_VERSION}-windows-x86")
    set(CPACK_ARCHIVE_NODE_QUEUE_FILE_NAME "node_queue-${PROJECT_VERSION}-mingw-i686")
  else()
    # The .debs, one per component, and one .tar.gz of the whole install.
    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SOURCE sample-tools)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${SAMPLE_TOOLS_DEB_ARCH}")
    set(CPACK_SAMPLE_TOOLS_DEB_ARCH "${SAMPLE_TOOLS_DEB_ARCH}")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
    set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # CPack has no Multi-Arch field; the post-build script adds it
    # (cmake/sample_tools_cpack_post_build.cmake). The libraries' packages of
    # two architectures install side by side; the utility of either
    # satisfies a dependency of any architecture.
    set(sample_tools_multi_arch_sample_echo foreign)
    set(sample_tools_multi_arch_node_queue_runtime same)
    set(sample_tools_multi_arch_node_queue same)
    foreach(component IN ITEMS sample_echo node_queue_runtime node_queue)
      string(TOUPPER "${component}" upper)
      set(CPACK_DEBIAN_${upper}_PACKAGE_NAME "${sample_tools_deb_name_${component}}")
      set(CPACK_SAMPLE_TOOLS_MULTI_ARCH_${sample_tools_deb_name_${component}}
          "${sample_tools_multi_arch_${component}}")
    endforeach()
    set(CPACK_DEBIAN_SAMPLE_ECHO_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_NODE_QUEUE_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_NODE_QUEUE_PACKAGE_SECTION libdevel)
    # The loader's cache is refreshed by a trigger, as Debian wants. CPack
    # also adds an ldconfig call to postinst and postrm for any library
    # below /usr/lib, which it has no switch to leave out.
    file(WRITE "${PROJECT_BINARY_DIR}/debian/triggers" "activate-noawait ldconfig\n")
    sample_tools_debian_symbols("${PROJECT_BINARY_DIR}/debian")
    set(CPACK_DEBIAN_NODE_QUEUE_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian/triggers"
        "${PROJECT_BINARY_DIR}/debian/symbols" "${PROJECT_BINARY_DIR}/debian/shlibs")
  endif()

  set(CPACK_COMPONENT_SAMPLE_ECHO_DESCRIPTION
      "copies one fixed text file to standard output\n"
      "sample_echo opens one built-in file and copies it to standard output line by\n"
      "line. It takes no arguments and writes nothing to the error stream. Its\n"
      "status is 0 when the whole file was copied and 1 otherwise.")
  set(CPACK_COMPONENT_NODE_QUEUE_RUNTIME_DESCRIPTION
      "binary min-heap of caller-owned nodes (shared library)\n"
      "node_queue is a binary min-heap of pointers to nodes that the caller owns,\n"
      "keyed by a float. It allocates nothing and needs no C++ runtime.\n"
      ".\n"
      "This package holds the shared library.")
  set(CPACK_COMPONENT_NODE_QUEUE_DESCRIPTION
      "binary min-heap of caller-owned nodes (development files)\n"
      "node_queue is a binary min-heap of pointers to nodes that the caller owns,\n"
      "keyed by a float. It allocates nothing and needs no C++ runtime.\n"
      ".\n"
      "This package holds the C and C++ headers, the static library, the link to\n"
      "the shared one, the CMake package and the pkg-config modules.")
  foreach(component IN ITEMS SAMPLE_ECHO NODE_QUEUE_RUNTIME NODE_QUEUE)
    string(REPLACE ";" "" CPACK_COMPONENT_${component}_DESCRIPTION
                   "${CPACK_COMPONENT_${component}_DESCRIPTION}")
  endforeach()
  include(CPack)
endmacro()
