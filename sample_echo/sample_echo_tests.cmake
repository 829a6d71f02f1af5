find_package(Threads REQUIRED)

add_executable(sample_echo_copy_test echo_copy_test.cpp testing/descriptor_zero_test.h)
target_link_libraries(sample_echo_copy_test PRIVATE sample_echo_copy GTest::gtest_main
                                                    Threads::Threads)
sample_tools_set_warnings(sample_echo_copy_test)
gtest_discover_tests(sample_echo_copy_test TEST_PREFIX "sample_echo." DISCOVERY_MODE PRE_TEST
                     NO_PRETTY_VALUES
                     DISCOVERY_TIMEOUT ${SAMPLE_TOOLS_DISCOVERY_TIMEOUT}
                     PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES})

# The same-file check, on streams the test makes, and its Windows answers on
# records made by hand. Under memcheck where it runs (below), with the copy's
# unit tests.
add_executable(sample_echo_same_file_test same_file_test.cpp same_file.cpp same_file.h
                                          same_file_decision.h testing/descriptor_zero_test.h)
target_link_libraries(sample_echo_same_file_test PRIVATE GTest::gtest_main)
target_include_directories(sample_echo_same_file_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/..")
sample_tools_set_warnings(sample_echo_same_file_test)
gtest_discover_tests(sample_echo_same_file_test TEST_PREFIX "sample_echo." DISCOVERY_MODE PRE_TEST
                     NO_PRETTY_VALUES
                     DISCOVERY_TIMEOUT ${SAMPLE_TOOLS_DISCOVERY_TIMEOUT}
                     PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES})

# The child runner, file helpers and fixture that the end-to-end suites share.
add_library(sample_echo_test_process STATIC testing/test_process.h testing/test_process.cpp
                                           testing/sample_place_test.h)
target_link_libraries(sample_echo_test_process PUBLIC Threads::Threads)
target_include_directories(sample_echo_test_process PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/..")
sample_tools_set_warnings(sample_echo_test_process)

# End to end: the real binary, run in a scratch directory per test.
add_executable(sample_echo_e2e_test sample_echo_e2e_test.cpp)
target_link_libraries(sample_echo_e2e_test PRIVATE sample_echo_test_process GTest::gtest_main)
target_compile_definitions(
  sample_echo_e2e_test PRIVATE "SAMPLE_ECHO_EXE=\"$<TARGET_FILE:sample_echo>\""
                               "SAMPLE_ECHO_SCRATCH=\"${CMAKE_CURRENT_BINARY_DIR}/e2e_scratch\""
                               "SAMPLE_ECHO_SAMPLE_TEXT=\"${CMAKE_CURRENT_SOURCE_DIR}/sample/sample.txt\"")
add_dependencies(sample_echo_e2e_test sample_echo)
sample_tools_set_warnings(sample_echo_e2e_test)
set(sample_echo_e2e_properties ${SAMPLE_TOOLS_TEST_PROPERTIES})
if(WIN32)
  # The built-in path is absolute on Windows: every case uses the one drive D:.
  list(APPEND sample_echo_e2e_properties RESOURCE_LOCK sample_tools_drive_d)
endif()
gtest_discover_tests(sample_echo_e2e_test TEST_PREFIX "sample_echo." DISCOVERY_MODE PRE_TEST
                     NO_PRETTY_VALUES
                     DISCOVERY_TIMEOUT ${SAMPLE_TOOLS_DISCOVERY_TIMEOUT}
                     PROPERTIES ${sample_echo_e2e_properties})

# Samples past 2 and 4 GiB, as sparse files, and outputs that fail part-way.
add_executable(sample_echo_large_test sample_echo_large_test.cpp)
target_link_libraries(sample_echo_large_test PRIVATE sample_echo_test_process GTest::gtest_main)
target_compile_definitions(
  sample_echo_large_test
  PRIVATE "SAMPLE_ECHO_EXE=\"$<TARGET_FILE:sample_echo>\""
          "SAMPLE_ECHO_SCRATCH=\"${CMAKE_CURRENT_BINARY_DIR}/large_scratch\"")
add_dependencies(sample_echo_large_test sample_echo)
sample_tools_set_warnings(sample_echo_large_test)
gtest_discover_tests(sample_echo_large_test TEST_PREFIX "sample_echo." DISCOVERY_MODE PRE_TEST
                     NO_PRETTY_VALUES
                     DISCOVERY_TIMEOUT ${SAMPLE_TOOLS_DISCOVERY_TIMEOUT}
                     PROPERTIES ${sample_echo_e2e_properties} TIMEOUT 300)

# Standard output is the sample itself: refused on every target.
add_executable(sample_echo_onto_itself_test sample_echo_onto_itself_test.cpp)
target_link_libraries(sample_echo_onto_itself_test PRIVATE sample_echo_test_process
                                                           GTest::gtest_main)
target_compile_definitions(
  sample_echo_onto_itself_test
  PRIVATE "SAMPLE_ECHO_EXE=\"$<TARGET_FILE:sample_echo>\""
          "SAMPLE_ECHO_SCRATCH=\"${CMAKE_CURRENT_BINARY_DIR}/onto_itself_scratch\"")
add_dependencies(sample_echo_onto_itself_test sample_echo)
sample_tools_set_warnings(sample_echo_onto_itself_test)
gtest_discover_tests(sample_echo_onto_itself_test TEST_PREFIX "sample_echo." DISCOVERY_MODE PRE_TEST
                     NO_PRETTY_VALUES
                     DISCOVERY_TIMEOUT ${SAMPLE_TOOLS_DISCOVERY_TIMEOUT}
                     PROPERTIES ${sample_echo_e2e_properties})

# Under Wine, standard output redirected onto the sample by a host shell: a
# handle of another kind than the tests' own runner makes.
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine_emulator\\.sh")
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 sample_echo_wine_emulator)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 1 sample_echo_wine_state)
  add_test(NAME sample_echo.onto_itself_host_shell
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/testing/onto_itself_host_shell.sh"
                   "${sample_echo_wine_emulator}" "${sample_echo_wine_state}"
                   "$<TARGET_FILE:sample_echo>" "${CMAKE_CURRENT_SOURCE_DIR}/sample_path.txt")
  set_tests_properties(sample_echo.onto_itself_host_shell PROPERTIES ${sample_echo_e2e_properties}
                                                                     TIMEOUT 600)
  # The sample on one tmpfs mount and standard output on another, where Wine
  # knows neither volume and the file numbers repeat; skipped without root.
  add_test(NAME sample_echo.same_file_two_mounts
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/testing/same_file_two_mounts.sh"
                   "${sample_echo_wine_emulator}" "${sample_echo_wine_state}"
                   "$<TARGET_FILE:sample_echo>" "${CMAKE_CURRENT_SOURCE_DIR}/sample_path.txt")
  set_tests_properties(sample_echo.same_file_two_mounts
                       PROPERTIES ${sample_echo_e2e_properties} TIMEOUT 600 SKIP_RETURN_CODE 77)
  # A pseudo-terminal as the console: the writes counted, a FIFO's lines seen.
  add_test(NAME sample_echo.console_host_shell
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/testing/console_host_shell.sh"
                   "${sample_echo_wine_emulator}" "${sample_echo_wine_state}"
                   "$<TARGET_FILE:sample_echo>" "${CMAKE_CURRENT_SOURCE_DIR}/sample_path.txt")
  set_tests_properties(sample_echo.console_host_shell PROPERTIES ${sample_echo_e2e_properties}
                                                                 TIMEOUT 600)
endif()

# The sample on one tmpfs mount and standard output on another, where a file
# of the sample's number is another file; skipped without root.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME sample_echo.same_file_two_mounts
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/testing/same_file_two_mounts_native.sh"
                   "$<TARGET_FILE:sample_echo>" "${CMAKE_CURRENT_SOURCE_DIR}/sample_path.txt")
  set_tests_properties(sample_echo.same_file_two_mounts
                       PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES} TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

# A buffering mode that standard output was given before main is kept: glibc,
# through stdbuf where the system's preloaded library fits the build (64-bit),
# and through a library of the test's own that does what it does.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_library(sample_echo_stdout_mode_preload MODULE testing/stdout_mode_preload.c)
  sample_tools_set_warnings(sample_echo_stdout_mode_preload)
  add_executable(sample_echo_stdout_mode_test sample_echo_stdout_mode_test.cpp)
  target_link_libraries(sample_echo_stdout_mode_test PRIVATE sample_echo_test_process
                                                             GTest::gtest_main)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(sample_echo_system_stdbuf 1)
  else()
    set(sample_echo_system_stdbuf 0)
  endif()
  target_compile_definitions(
    sample_echo_stdout_mode_test
    PRIVATE "SAMPLE_ECHO_EXE=\"$<TARGET_FILE:sample_echo>\""
            "SAMPLE_ECHO_SCRATCH=\"${CMAKE_CURRENT_BINARY_DIR}/stdout_mode_scratch\""
            "SAMPLE_ECHO_STDOUT_MODE_PRELOAD=\"$<TARGET_FILE:sample_echo_stdout_mode_preload>\""
            "SAMPLE_ECHO_SYSTEM_STDBUF=${sample_echo_system_stdbuf}")
  add_dependencies(sample_echo_stdout_mode_test sample_echo sample_echo_stdout_mode_preload)
  sample_tools_set_warnings(sample_echo_stdout_mode_test)
  gtest_discover_tests(sample_echo_stdout_mode_test TEST_PREFIX "sample_echo." DISCOVERY_MODE PRE_TEST
                       NO_PRETTY_VALUES
                       DISCOVERY_TIMEOUT ${SAMPLE_TOOLS_DISCOVERY_TIMEOUT}
                       PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES})

  # Writes to standard output that take part of a block or are refused once,
  # through a preloaded library built for the target.
  add_library(sample_echo_write_fault_preload MODULE testing/write_fault_preload.c)
  sample_tools_set_warnings(sample_echo_write_fault_preload)
  add_executable(sample_echo_write_fault_test sample_echo_write_fault_test.cpp)
  target_link_libraries(sample_echo_write_fault_test PRIVATE sample_echo_test_process
                                                             GTest::gtest_main)
  target_compile_definitions(
    sample_echo_write_fault_test
    PRIVATE "SAMPLE_ECHO_EXE=\"$<TARGET_FILE:sample_echo>\""
            "SAMPLE_ECHO_SCRATCH=\"${CMAKE_CURRENT_BINARY_DIR}/write_fault_scratch\""
            "SAMPLE_ECHO_WRITE_FAULT_PRELOAD=\"$<TARGET_FILE:sample_echo_write_fault_preload>\"")
  add_dependencies(sample_echo_write_fault_test sample_echo sample_echo_write_fault_preload)
  sample_tools_set_warnings(sample_echo_write_fault_test)
  gtest_discover_tests(sample_echo_write_fault_test TEST_PREFIX "sample_echo." DISCOVERY_MODE PRE_TEST
                       NO_PRETTY_VALUES
                       DISCOVERY_TIMEOUT ${SAMPLE_TOOLS_DISCOVERY_TIMEOUT}
                       PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES})
endif()

# Bad input, end to end: huge and odd samples, paths that cannot be opened,
# output that fails or goes away. It needs pipes, /dev/full and symbolic links,
# so POSIX systems only.
if(NOT WIN32)
  add_executable(sample_echo_bad_input_test sample_echo_bad_input_test.cpp)
  target_link_libraries(sample_echo_bad_input_test PRIVATE sample_echo_test_process
                                                           GTest::gtest_main sample_echo_path)
  target_compile_definitions(
    sample_echo_bad_input_test
    PRIVATE "SAMPLE_ECHO_EXE=\"$<TARGET_FILE:sample_echo>\""
            "SAMPLE_ECHO_SCRATCH=\"${CMAKE_CURRENT_BINARY_DIR}/bad_input_scratch\"")
  add_dependencies(sample_echo_bad_input_test sample_echo)
  sample_tools_set_warnings(sample_echo_bad_input_test)
  gtest_discover_tests(sample_echo_bad_input_test TEST_PREFIX "sample_echo." DISCOVERY_MODE PRE_TEST
                       NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300)
endif()

# The utility's install component: the program, its licence and (not on
# Windows) its manual page alone, into a scratch prefix.
if(WIN32)
  set(sample_echo_man_page "")
else()
  set(sample_echo_man_page "${sample_tools_BINARY_DIR}/man/man1/sample_echo.1")
endif()
add_test(NAME sample_echo.install_component
         COMMAND ${CMAKE_COMMAND} -D "BUILD_DIR=${CMAKE_BINARY_DIR}"
                 -D "PREFIX=${CMAKE_CURRENT_BINARY_DIR}/install_scratch"
                 -D "EXE=$<TARGET_FILE:sample_echo>" -D "EXE_NAME=$<TARGET_FILE_NAME:sample_echo>"
                 -D "LICENSE=${sample_tools_SOURCE_DIR}/LICENSE" -D "MAN=${sample_echo_man_page}"
                 -P "${CMAKE_CURRENT_SOURCE_DIR}/testing/install_check.cmake")

# State the copy leaves uninitialised shows only when it is looked at: the
# unit tests of the copy and of the same-file check also run under memcheck,
# where the build is a native 64-bit Linux one without sanitizers (memcheck
# of an i386 program needs the i386 C library's debugging symbols, which the
# systems this runs on need not have).
find_program(SAMPLE_ECHO_VALGRIND valgrind)
if(SAMPLE_ECHO_VALGRIND AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING
   AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  foreach(suite IN ITEMS copy same_file)
    add_test(NAME sample_echo.${suite}_test_memcheck
             COMMAND "${SAMPLE_ECHO_VALGRIND}" --tool=memcheck --error-exitcode=99 -q
                     $<TARGET_FILE:sample_echo_${suite}_test>)
    set_tests_properties(sample_echo.${suite}_test_memcheck PROPERTIES TIMEOUT 300)
  endforeach()
endif()
