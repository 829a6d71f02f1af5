# cmake -D PAGE=<page source> -D COPY=<file> -P check_example.cmake: the
# example of the page's EXAMPLES section (between .EX and .EE), read as the
# reader sees it (\e a backslash, \- a hyphen-minus, \(aq an apostrophe),
# must be exactly COPY, a file that the tests compile and run.
file(READ "${PAGE}" page)
string(FIND "${page}" "\n.SH EXAMPLES\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no EXAMPLES section")
endif()
string(SUBSTRING "${page}" ${at} -1 page)
if(NOT page MATCHES "\n\\.EX\n(.*)\n\\.EE\n")
  message(FATAL_ERROR "${PAGE}: no .EX ... .EE block in EXAMPLES")
endif()
set(example "${CMAKE_MATCH_1}\n")
string(REPLACE "\\e" "\\" example "${example}")
string(REPLACE "\\-" "-" example "${example}")
string(REPLACE "\\(aq" "'" example "${example}")
file(READ "${COPY}" copy)
if(NOT example STREQUAL copy)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/example_in_page.c" "${example}")
  message(FATAL_ERROR "the example of ${PAGE} is not ${COPY}; as the page shows it: "
                      "${CMAKE_CURRENT_BINARY_DIR}/example_in_page.c")
endif()
message(STATUS "the example of ${PAGE} is ${COPY}")
