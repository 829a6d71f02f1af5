# Installs the utility's component alone into PREFIX from the build tree
# BUILD_DIR, and checks that exactly the program EXE_NAME landed in bin/, the
# same bytes as the one that was built (EXE), and the licence in
# share/doc/sample_echo/, the same bytes as LICENSE; and, where MAN names the
# built manual page (not on Windows), that page in share/man/man1/.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component sample_echo
                        --prefix "${PREFIX}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --component sample_echo failed: ${status}")
endif()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected "bin/${EXE_NAME}" "share/doc/sample_echo/LICENSE")
set(pairs "${EXE}|bin/${EXE_NAME}" "${LICENSE}|share/doc/sample_echo/LICENSE")
if(MAN)
  list(APPEND expected "share/man/man1/sample_echo.1")
  list(APPEND pairs "${MAN}|share/man/man1/sample_echo.1")
endif()
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "expected only ${expected}, installed: ${installed}")
endif()
foreach(pair IN LISTS pairs)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 copy)
  file(SHA256 "${source}" built)
  file(SHA256 "${PREFIX}/${copy}" copied)
  if(NOT built STREQUAL copied)
    message(FATAL_ERROR "the installed ${copy} differs from ${source}")
  endif()
endforeach()
