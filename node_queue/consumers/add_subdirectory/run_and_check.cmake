# Test command of the add_subdirectory consumer: runs its program, then checks
# that the consumer's top build directory holds only what the consumer itself
# makes there: CMake's and the generator's files, its own program, the
# GoogleTest it builds, and the binary directory it gave sample_tools. Anything
# else was written there by the project it pulled in.
#
#   cmake -D BINARY_DIR=<consumer build dir> -D PROGRAM=<program> -P run_and_check.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${status}")
endif()

set(expected
    # CMake and the generators
    CMakeCache.txt CMakeFiles cmake_install.cmake build.ninja .ninja_deps .ninja_log
    Makefile compile_commands.json
    # the consumer's own
    consumer_app consumer_app.exe googletest sample_tools)
# GoogleTest built from its sources puts its libraries in the top directory.
if(EXISTS "${BINARY_DIR}/googletest")
  list(APPEND expected bin lib)
endif()
file(GLOB entries RELATIVE "${BINARY_DIR}" "${BINARY_DIR}/*" "${BINARY_DIR}/.*")
set(unexpected)
foreach(entry IN LISTS entries)
  if(NOT entry IN_LIST expected)
    list(APPEND unexpected "${entry}")
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "the consumer's top build directory ${BINARY_DIR} holds what it did not "
                      "make: ${unexpected}")
endif()
message(STATUS "top build directory holds only the consumer's own files: ${entries}")
