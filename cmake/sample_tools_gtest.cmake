# GoogleTest comes from the system: the installed package if there is one for
# this target, else Debian's sources in /usr/src/googletest. Never downloaded.
set(SAMPLE_TOOLS_GTEST_SOURCE_DIR "/usr/src/googletest"
    CACHE PATH "GoogleTest sources, built when no installed package fits")
option(SAMPLE_TOOLS_GTEST_FROM_SOURCE "Build GoogleTest from its sources" OFF)

if(NOT SAMPLE_TOOLS_GTEST_FROM_SOURCE AND NOT CMAKE_CROSSCOMPILING)
  find_package(GTest CONFIG QUIET)
endif()

if(NOT TARGET GTest::gtest_main)
  if(NOT EXISTS "${SAMPLE_TOOLS_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest not found: install Debian's googletest package "
                        "or set SAMPLE_TOOLS_GTEST_SOURCE_DIR")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory("${SAMPLE_TOOLS_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_googletest"
                   EXCLUDE_FROM_ALL SYSTEM)
  # Recent GoogleTest sources name their targets GTest::* themselves.
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

include(GoogleTest)
include(sample_tools_emulator)
