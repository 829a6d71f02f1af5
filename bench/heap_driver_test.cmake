# One run of the benchmark driver, as a user types it: cmake -P this file with
#   DRIVER    the program
#   EMULATOR  what runs it (Wine for a Windows build), its words joined by '|'
#   DIR       a directory of its own, where it runs, with a corridor map and
#             its scenario file written there first (corridor.map, .scen)
#   ARGS      its arguments, joined by '|'
#   STATUS    the status it must end with
#   OUT, ERR  regular expressions that its standard output and standard
#             error must match (carriage returns dropped); "^$" for nothing
# A run that ends by a signal has no status number, so it fails too.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
# 7 x 3 open cells, and one query along the middle row: 6 straight moves.
file(WRITE "${DIR}/corridor.map" "type octile\nheight 3\nwidth 7\nmap\n.......\n.......\n.......\n")
file(WRITE "${DIR}/corridor.scen" "version 1\n0\tcorridor.map\t7\t3\t0\t1\t6\t1\t6.00000000\n")

string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${emulator} "${DRIVER}" ${arguments} WORKING_DIRECTORY "${DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r" "" out "${out}")
string(REPLACE "\r" "" err "${err}")
set(faults)
if(NOT status STREQUAL "${STATUS}")
  list(APPEND faults "status ${status}, wanted ${STATUS}")
endif()
if(NOT out MATCHES "${OUT}")
  list(APPEND faults "standard output does not match '${OUT}'")
endif()
if(NOT err MATCHES "${ERR}")
  list(APPEND faults "standard error does not match '${ERR}'")
endif()
if(faults)
  string(REPLACE ";" "; " faults "${faults}")
  message(FATAL_ERROR "heap_driver ${ARGS}: ${faults}\n"
                      "standard output:\n${out}\nstandard error:\n${err}")
endif()
