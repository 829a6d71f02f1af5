# Unit and differential tests; the library checked for what consumers rely
# on; and consumer programs built the ways other projects build them: through
# add_subdirectory with -ffast-math, from C through find_package, from C and
# C++ with strict warnings, from C with pkg-config on a plain compiler command
# line (a static and a shared install, and both in one prefix, each kind asked
# for every way there is), and against a shared library.

# A GoogleTest program linked to the library; its cases are named
# node_queue.<suite>.<case>.
function(node_queue_add_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE node_queue::node_queue GTest::gtest_main)
  sample_tools_set_warnings(${name})
  gtest_discover_tests(${name} TEST_PREFIX "node_queue." DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT ${SAMPLE_TOOLS_DISCOVERY_TIMEOUT}
                       PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES})
endfunction()

# The contract's cases, both forms against a model of the heap, and both on
# a slot array between pages that fault on any access.
node_queue_add_gtest(node_queue_heap_test node_heap_test.cpp node_heap_differential_test.cpp
                     node_heap_guard_page_test.cpp testing/heap_model.h)

# Shortest paths on grids, the heap against std::priority_queue.
node_queue_add_gtest(node_queue_dijkstra_test node_heap_dijkstra_test.cpp testing/grid_search.h)

# A* on octile maps, the heap against std::priority_queue.
node_queue_add_gtest(node_queue_astar_test node_heap_astar_test.cpp testing/grid_search.h)

# Map and scenario files for the A* benchmark: reading, writing, refusing.
node_queue_add_gtest(node_queue_map_files_test node_heap_map_files_test.cpp testing/map_files.h
                     testing/grid_search.h)

# The library as a consumer's BUILD_SHARED_LIBS=ON build makes it, a shared
# object or a DLL with its import library, and a C program linked to it; both
# in one directory, where Windows looks for the DLL. Built in every build, so
# the DLL's consumer runs under Wine in the cross build.
set(node_queue_shared_dir "${CMAKE_CURRENT_BINARY_DIR}/shared_library")
add_library(node_queue_shared SHARED node_heap.cpp)
target_include_directories(node_queue_shared PUBLIC "${node_queue_include_root}")
node_queue_set_library_properties(node_queue_shared)
add_executable(node_queue_shared_consumer consumers/heap_from_c.c)
target_link_libraries(node_queue_shared_consumer PRIVATE node_queue_shared)
sample_tools_set_warnings(node_queue_shared_consumer)
set_target_properties(node_queue_shared node_queue_shared_consumer
                      PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${node_queue_shared_dir}"
                                 LIBRARY_OUTPUT_DIRECTORY "${node_queue_shared_dir}"
                                 ARCHIVE_OUTPUT_DIRECTORY "${node_queue_shared_dir}")
add_test(NAME node_queue.consumer.shared_library COMMAND node_queue_shared_consumer)

# README's example, the file that README shows: it must compile as it stands
# and run to status 0 on every target (.ci/doc_check.py holds README's copy
# equal to this file).
add_executable(node_queue_readme_example consumers/readme_example.c)
target_link_libraries(node_queue_readme_example PRIVATE node_queue::node_queue)
sample_tools_set_warnings(node_queue_readme_example)
add_test(NAME node_queue.consumer.readme_example COMMAND node_queue_readme_example)
# node_heap(3) shows the same example.
add_test(NAME node_queue.man_example
         COMMAND "${CMAKE_COMMAND}" -D "PAGE=${sample_tools_man_source_dir}/node_heap.3.in"
                 -D "COPY=${CMAKE_CURRENT_SOURCE_DIR}/consumers/readme_example.c" -P
                 "${sample_tools_man_source_dir}/check_example.cmake")

# What the libraries need and export.
if(WIN32)
  set(node_queue_shared_kind dll)
else()
  set(node_queue_shared_kind shared)
endif()
set(node_queue_check "${CMAKE_CURRENT_SOURCE_DIR}/check_library.cmake")
add_test(NAME node_queue.symbols.static
         COMMAND "${CMAKE_COMMAND}" -D KIND=static -D "LIBRARY=$<TARGET_FILE:node_queue>"
                 -D "NM=${CMAKE_NM}" -D "OBJDUMP=${CMAKE_OBJDUMP}" -P "${node_queue_check}")
add_test(NAME node_queue.symbols.shared
         COMMAND "${CMAKE_COMMAND}" -D KIND=${node_queue_shared_kind}
                 -D "LIBRARY=$<TARGET_FILE:node_queue_shared>" -D "NM=${CMAKE_NM}"
                 -D "OBJDUMP=${CMAKE_OBJDUMP}" -P "${node_queue_check}")
if(SAMPLE_TOOLS_TEST_PROPERTIES)
  set_tests_properties(node_queue.consumer.shared_library node_queue.consumer.readme_example
                       PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES})
endif()

# A consumer cross-compiled with this build's mingw toolchain file finds the
# package installed from this build the way cmake/README.md says, with
# node_queue_DIR (the toolchain looks for packages under the mingw root only),
# from a prefix whose path holds a space, and runs under Wine.
if(CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_TOOLCHAIN_FILE MATCHES "i686-w64-mingw32")
  set(cross_dir "${CMAKE_CURRENT_BINARY_DIR}/cross_consumer")
  set(cross_prefix "${cross_dir}/installed prefix")
  add_test(NAME node_queue.install.cross
           COMMAND "${CMAKE_COMMAND}" --install "${CMAKE_BINARY_DIR}" --config "$<CONFIG>"
                   --component node_queue --prefix "${cross_prefix}")
  set_tests_properties(node_queue.install.cross PROPERTIES FIXTURES_SETUP node_queue_installed_cross)
  add_test(NAME node_queue.consumer.cross_find_package
           COMMAND "${CMAKE_CTEST_COMMAND}" --build-and-test
                   "${CMAKE_CURRENT_SOURCE_DIR}/consumers/find_package" "${cross_dir}/build"
                   --build-generator "${CMAKE_GENERATOR}"
                   --build-options "-DCMAKE_BUILD_TYPE=$<CONFIG>"
                                   "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
                                   "-Dnode_queue_DIR=${cross_prefix}/${CMAKE_INSTALL_LIBDIR}/cmake/node_queue"
                                   "-DCONSUMER_EXPECT=${node_queue_kind}"
                   --test-command ${CMAKE_CROSSCOMPILING_EMULATOR} "${cross_dir}/build/consumer_app.exe")
  set_tests_properties(node_queue.consumer.cross_find_package
                       PROPERTIES FIXTURES_REQUIRED "node_queue_installed_cross;sample_tools_wine"
                                  TIMEOUT 120)
endif()

# The consumer projects configure and build nested trees with this build's
# host tools; a cross build cannot run them, so they are native only. The
# -m32 build is native to CMake, so they run there too.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(node_queue_consumer_dir "${CMAKE_CURRENT_BINARY_DIR}/consumers")

# Configures, builds and runs the consumer project consumers/<name> (or
# consumers/<PROJECT>) with this build's tools (or C_COMPILER and
# CXX_COMPILER) and flags; `c_flags` and `cxx_flags` are its compile flags,
# LINK_FLAGS what it adds to this build's program link flags, further
# arguments options of its configure step, and the test command follows
# TEST_COMMAND. TIMEOUT (60 s unless given) is a few times what the test
# takes on two loaded processors, so that a program that never ends fails
# soon.
function(node_queue_add_consumer_test name c_flags cxx_flags)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "LINK_FLAGS;PROJECT;C_COMPILER;CXX_COMPILER;TIMEOUT"
                        "TEST_COMMAND")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  if(NOT arg_PROJECT)
    set(arg_PROJECT "${name}")
  endif()
  if(NOT arg_C_COMPILER)
    set(arg_C_COMPILER "${CMAKE_C_COMPILER}")
    set(arg_CXX_COMPILER "${CMAKE_CXX_COMPILER}")
  endif()
  add_test(NAME node_queue.consumer.${name}
           COMMAND "${CMAKE_CTEST_COMMAND}" --build-and-test
                   "${CMAKE_CURRENT_SOURCE_DIR}/consumers/${arg_PROJECT}"
                   "${node_queue_consumer_dir}/${name}"
                   --build-generator "${CMAKE_GENERATOR}"
                   --build-config "$<CONFIG>"
                   --build-options "-DCMAKE_BUILD_TYPE=$<CONFIG>"
                                   "-DCMAKE_C_COMPILER=${arg_C_COMPILER}"
                                   "-DCMAKE_CXX_COMPILER=${arg_CXX_COMPILER}"
                                   "-DCMAKE_C_FLAGS=${c_flags}"
                                   "-DCMAKE_CXX_FLAGS=${cxx_flags}"
                                   "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS} ${arg_LINK_FLAGS}"
                                   ${arg_UNPARSED_ARGUMENTS}
                   --test-command ${arg_TEST_COMMAND})
  set_tests_properties(node_queue.consumer.${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
endfunction()

# The whole project through add_subdirectory, compiled with fast math as many
# games are, and linked as such a program is: with GCC and clang, -ffast-math
# on the link line adds start-up code that makes the processor read
# subnormals as zero. The differential test must pass against that library
# unchanged, and its inline-form cases are compiled with those flags.
if(MSVC)
  set(node_queue_fast_math "/fp:fast")
  set(node_queue_fast_math_link "")
else()
  set(node_queue_fast_math "-ffast-math")
  set(node_queue_fast_math_link "-ffast-math")
endif()
if(TARGET GTest::gtest_main AND NOT SAMPLE_TOOLS_GTEST_FROM_SOURCE)
  set(node_queue_consumer_gtest "")
else()
  set(node_queue_consumer_gtest "${SAMPLE_TOOLS_GTEST_SOURCE_DIR}")
endif()
cmake_path(GET CMAKE_CURRENT_SOURCE_DIR PARENT_PATH node_queue_project_root)
set(node_queue_subdirectory_build "${node_queue_consumer_dir}/add_subdirectory")
node_queue_add_consumer_test(
  add_subdirectory "${CMAKE_C_FLAGS} ${node_queue_fast_math}"
  "${CMAKE_CXX_FLAGS} ${node_queue_fast_math}" LINK_FLAGS "${node_queue_fast_math_link}"
  "-DSAMPLE_TOOLS_ROOT=${node_queue_project_root}"
  "-DCONSUMER_GTEST_SOURCE_DIR=${node_queue_consumer_gtest}" TIMEOUT 180
  TEST_COMMAND "${CMAKE_COMMAND}" -D "BINARY_DIR=${node_queue_subdirectory_build}"
               -D "PROGRAM=${node_queue_subdirectory_build}/consumer_app"
               -P "${CMAKE_CURRENT_SOURCE_DIR}/consumers/add_subdirectory/run_and_check.cmake")

# Install this build's node_queue component into a scratch prefix; a C
# program finds it with find_package, and another is compiled against it with
# the flags of its pkg-config file. Each checks the kind it linked, which is
# this build's kind (the only one in that prefix), and a find_package that
# prefers the other kind falls back to it.
# node_queue_kind (static or shared) is set in CMakeLists.txt.
if(node_queue_kind STREQUAL "shared")
  set(node_queue_other_kind static)
  set(node_queue_prefers_other -DBUILD_SHARED_LIBS=OFF)
else()
  set(node_queue_other_kind shared)
  set(node_queue_prefers_other -DBUILD_SHARED_LIBS=ON)
endif()
set(node_queue_check_linked "${CMAKE_CURRENT_SOURCE_DIR}/consumers/check_linked.sh")
set(node_queue_prefix "${node_queue_consumer_dir}/prefix")
add_test(NAME node_queue.install
         COMMAND "${CMAKE_COMMAND}" --install "${CMAKE_BINARY_DIR}" --config "$<CONFIG>"
                 --component node_queue --prefix "${node_queue_prefix}")
set_tests_properties(node_queue.install PROPERTIES FIXTURES_SETUP node_queue_installed)
# The licence is installed with the library, the same bytes as LICENSE.
add_test(NAME node_queue.install.license
         COMMAND "${CMAKE_COMMAND}" -E compare_files "${node_queue_project_root}/LICENSE"
                 "${node_queue_prefix}/${CMAKE_INSTALL_DATAROOTDIR}/doc/node_queue/LICENSE")
set_tests_properties(node_queue.install.license PROPERTIES FIXTURES_REQUIRED node_queue_installed)

# A find_package consumer of the prefix `prefix` (set up by `fixture`) that
# must link the `kind` library (static or shared); or, with kind "missing" or
# "refused", must fail to configure with the package's message that the kind
# asked for is not installed, or is not the kind already loaded. Further
# arguments are its configure options.
function(node_queue_add_package_test name fixture prefix kind)
  set(dir "${node_queue_consumer_dir}/${name}")
  if(kind STREQUAL "missing")
    set(reason "asked for, but it is not installed in")
  elseif(kind STREQUAL "refused")
    set(reason "asked for, but this project has already loaded node_queue::node_queue as the")
  else()
    set(reason "")
  endif()
  if(reason)
    set(expect "")
    set(command "${CMAKE_COMMAND}" -E false)
  else()
    set(expect "-DCONSUMER_EXPECT=${kind}")
    set(command sh "${node_queue_check_linked}" "${dir}/consumer_app" ${kind})
  endif()
  node_queue_add_consumer_test(${name} "${CMAKE_C_FLAGS}" "${CMAKE_CXX_FLAGS}" PROJECT find_package
                               "-DCMAKE_PREFIX_PATH=${prefix}" ${expect} ${ARGN}
                               TEST_COMMAND ${command})
  set_tests_properties(node_queue.consumer.${name} PROPERTIES FIXTURES_REQUIRED ${fixture})
  if(reason)
    # Passes on the package's message alone, which CMake wraps at any space,
    # not on a failure of any other kind.
    string(REPLACE " " "[ \n]+" pattern "${reason}")
    set_tests_properties(node_queue.consumer.${name} PROPERTIES PASS_REGULAR_EXPRESSION
                                                                "${pattern}")
  endif()
endfunction()

# A pkg-config consumer of the prefix `prefix` that must link the `kind`
# library, through node_queue.pc (static) or node_queue-shared.pc.
function(node_queue_add_pkg_config_test name fixture prefix kind)
  add_test(NAME node_queue.consumer.${name}
           COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/consumers/pkg_config/build_and_run.sh"
                   "${CMAKE_C_COMPILER}" "${CMAKE_C_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}"
                   "${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig"
                   "${CMAKE_CURRENT_SOURCE_DIR}/consumers/heap_from_c.c"
                   "${node_queue_consumer_dir}/${name}" ${kind} "${node_queue_check_linked}")
  set_tests_properties(node_queue.consumer.${name} PROPERTIES FIXTURES_REQUIRED ${fixture})
endfunction()

node_queue_add_package_test(find_package node_queue_installed "${node_queue_prefix}"
                            ${node_queue_kind})
node_queue_add_package_test(find_package_fallback node_queue_installed "${node_queue_prefix}"
                            ${node_queue_kind} ${node_queue_prefers_other})
node_queue_add_package_test(find_package_missing node_queue_installed "${node_queue_prefix}"
                            missing -DCONSUMER_COMPONENTS=${node_queue_other_kind})
node_queue_add_pkg_config_test(pkg_config node_queue_installed "${node_queue_prefix}"
                               ${node_queue_kind})

# The installed headers in a C99 and a C++17 program built with strict
# warnings as errors (-Wold-style-cast, -Wconversion, ...), once with GCC and
# once with clang: the headers are compiled with the consumer's warnings. Each
# compiler family is this build's own compiler when it is of that family, so
# that its flags (-m32, sanitizers) apply, and otherwise the one on the PATH;
# without clang on the PATH, only GCC's test is registered.
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  foreach(family IN ITEMS GNU Clang)
    if(family STREQUAL "GNU")
      set(suffix gcc)
    else()
      set(suffix clang)
    endif()
    if(CMAKE_C_COMPILER_ID STREQUAL family)
      set(strict_cc "${CMAKE_C_COMPILER}")
      set(strict_cxx "${CMAKE_CXX_COMPILER}")
    elseif(family STREQUAL "GNU")
      find_program(NODE_QUEUE_STRICT_GCC gcc)
      find_program(NODE_QUEUE_STRICT_GXX g++)
      set(strict_cc "${NODE_QUEUE_STRICT_GCC}")
      set(strict_cxx "${NODE_QUEUE_STRICT_GXX}")
    else()
      find_program(NODE_QUEUE_STRICT_CLANG clang)
      find_program(NODE_QUEUE_STRICT_CLANGXX clang++)
      set(strict_cc "${NODE_QUEUE_STRICT_CLANG}")
      set(strict_cxx "${NODE_QUEUE_STRICT_CLANGXX}")
    endif()
    if(NOT strict_cc OR NOT strict_cxx)
      message(STATUS "node_queue: no ${family} C and C++ compilers found; "
                     "node_queue.consumer.strict_flags_${suffix} is not registered")
      continue()
    endif()
    node_queue_add_consumer_test(
      strict_flags_${suffix} "${CMAKE_C_FLAGS}" "${CMAKE_CXX_FLAGS}" PROJECT strict_flags
      C_COMPILER "${strict_cc}" CXX_COMPILER "${strict_cxx}"
      "-DCMAKE_PREFIX_PATH=${node_queue_prefix}"
      TEST_COMMAND "${CMAKE_CTEST_COMMAND}" --output-on-failure --no-tests=error)
    set_tests_properties(node_queue.consumer.strict_flags_${suffix}
                         PROPERTIES FIXTURES_REQUIRED node_queue_installed)
  endforeach()
endif()

# The shared install as README.md gives it: a BUILD_SHARED_LIBS=ON build of
# the project, installed into a scratch prefix of its own, and the C program
# compiled against it with pkg-config and run with an rpath and with the
# loader path; find_package falls back to the shared library there.
set(node_queue_nested_options
    "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
    "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${CMAKE_SHARED_LINKER_FLAGS}" -DSAMPLE_TOOLS_BUILD_TESTS=OFF)
set(node_queue_shared_build "${node_queue_consumer_dir}/shared_build")
set(node_queue_shared_prefix "${node_queue_consumer_dir}/shared_prefix")
add_test(NAME node_queue.install.shared
         COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/consumers/pkg_config/install_shared.sh"
                 "${CMAKE_COMMAND}" "${node_queue_project_root}" "${node_queue_shared_build}"
                 "${node_queue_shared_prefix}" ${node_queue_nested_options})
set_tests_properties(node_queue.install.shared PROPERTIES FIXTURES_SETUP node_queue_installed_shared
                                                          TIMEOUT 300)
node_queue_add_pkg_config_test(pkg_config_shared node_queue_installed_shared
                               "${node_queue_shared_prefix}" shared)
node_queue_add_package_test(shared_prefix.find_package_fallback node_queue_installed_shared
                            "${node_queue_shared_prefix}" shared)
node_queue_add_package_test(shared_prefix.find_package_missing node_queue_installed_shared
                            "${node_queue_shared_prefix}" missing -DCONSUMER_COMPONENTS=static)

# Both kinds in one prefix: a static and a shared build installed into
# both_kinds/static_first in that order and into both_kinds/shared_first in
# the other (the two prefixes must come out identical). In each, consumers
# ask for either kind every way there is and must link the kind they asked
# for: find_package with a component, with node_queue_SHARED_LIBS (which
# overrides BUILD_SHARED_LIBS), with BUILD_SHARED_LIBS alone and with nothing
# (static); pkg-config with either module. A second find_package for the
# other kind is refused.
set(node_queue_both_dir "${node_queue_consumer_dir}/both_kinds")
add_test(NAME node_queue.install.both_kinds
         COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/consumers/install_both.sh" "${CMAKE_COMMAND}"
                 "${node_queue_project_root}" "${node_queue_both_dir}" "${CMAKE_INSTALL_LIBDIR}"
                 ${node_queue_nested_options})
set_tests_properties(node_queue.install.both_kinds PROPERTIES FIXTURES_SETUP
                                                              node_queue_installed_both TIMEOUT 300)
foreach(order IN ITEMS static_first shared_first)
  set(prefix "${node_queue_both_dir}/${order}")
  set(fixture node_queue_installed_both)
  node_queue_add_package_test(${order}.find_package_static ${fixture} "${prefix}" static
                              -DCONSUMER_COMPONENTS=static)
  node_queue_add_package_test(${order}.find_package_shared ${fixture} "${prefix}" shared
                              -DCONSUMER_COMPONENTS=shared)
  node_queue_add_package_test(${order}.find_package_variable_shared ${fixture} "${prefix}" shared
                              -Dnode_queue_SHARED_LIBS=ON)
  node_queue_add_package_test(${order}.find_package_variable_static ${fixture} "${prefix}" static
                              -Dnode_queue_SHARED_LIBS=OFF -DBUILD_SHARED_LIBS=ON)
  node_queue_add_package_test(${order}.find_package_build_shared_libs ${fixture} "${prefix}"
                              shared -DBUILD_SHARED_LIBS=ON)
  node_queue_add_package_test(${order}.find_package_default ${fixture} "${prefix}" static)
  node_queue_add_package_test(${order}.find_package_twice ${fixture} "${prefix}" refused
                              -DCONSUMER_COMPONENTS=static -DCONSUMER_SECOND_COMPONENTS=shared)
  node_queue_add_pkg_config_test(${order}.pkg_config_static ${fixture} "${prefix}" static)
  node_queue_add_pkg_config_test(${order}.pkg_config_shared ${fixture} "${prefix}" shared)
endforeach()
