# Installs the utility's component alone into PREFIX from the build tree
# BUILD_DIR, and checks that exactly the program EXE_NAME landed in bin/, the
# same bytes as the one that was built (EXE).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component sample_echo
                        --prefix "${PREFIX}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --component sample_echo failed: ${status}")
endif()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
if(NOT installed STREQUAL "bin/${EXE_NAME}")
  message(FATAL_ERROR "expected only bin/${EXE_NAME}, installed: ${installed}")
endif()
file(SHA256 "${EXE}" built)
file(SHA256 "${PREFIX}/bin/${EXE_NAME}" copied)
if(NOT built STREQUAL copied)
  message(FATAL_ERROR "the installed program differs from the built one")
endif()
