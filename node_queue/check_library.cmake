# Checks a built node_queue library for what a consumer relies on:
#   no C++ runtime   no undefined symbol of the C++ runtime (operator new,
#                    exceptions, RTTI, unwinding, anything mangled);
#   shared (ELF)     only heap_push and heap_pop exported, and no libstdc++ or
#                    libgcc_s among the needed libraries;
#   dll (PE)         only heap_push and heap_pop exported, and only
#                    KERNEL32.dll and msvcrt.dll imported.
#
#   cmake -D KIND=static|shared|dll -D LIBRARY=<file> -D NM=<nm> -D OBJDUMP=<objdump>
#         -P check_library.cmake
cmake_minimum_required(VERSION 3.25)
set(failures)

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE error
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}): ${error}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The names of the symbols of type `type` in `nm` output ("[address] T name").
function(symbol_names out type text)
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *${type} ([^ \t]+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(KIND STREQUAL "dll")
  run(private_headers "${OBJDUMP}" -p "${LIBRARY}")
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${private_headers}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    if(NOT dll MATCHES "^(KERNEL32|msvcrt)\\.dll$")
      list(APPEND failures "imports ${dll}")
    endif()
  endforeach()
  # The export name table: "\t[   0] heap_pop" lines after its heading.
  string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table\n" "" exports_part
                       "${private_headers}")
  string(REGEX REPLACE "\n\n.*" "" exports_part "${exports_part}")
  string(REGEX MATCHALL "\\] [^\n]+" exports "${exports_part}")
  list(TRANSFORM exports REPLACE "\\] " "")
  message(STATUS "imports: ${imports}; exports: ${exports}")
else()
  run(undefined_text "${NM}" -u "${LIBRARY}")
  # Strong references only: a weak one (glibc's __cxa_finalize in a shared
  # object's start-up code) is resolved by nothing if absent.
  symbol_names(undefined U "${undefined_text}")
  foreach(symbol IN LISTS undefined)
    if(symbol MATCHES "^_?_Z|__cxa_|__gxx_personality|_Unwind_|__dynamic_cast")
      list(APPEND failures "needs the C++ runtime's ${symbol}")
    endif()
  endforeach()
  message(STATUS "undefined: ${undefined}")
  if(KIND STREQUAL "shared")
    run(defined_text "${NM}" -D --defined-only "${LIBRARY}")
    symbol_names(exports T "${defined_text}")
    run(private_headers "${OBJDUMP}" -p "${LIBRARY}")
    string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${private_headers}")
    foreach(entry IN LISTS needed)
      if(entry MATCHES "libstdc\\+\\+|libgcc_s|libc\\+\\+")
        list(APPEND failures "${entry}")
      endif()
    endforeach()
    message(STATUS "exports: ${exports}; ${needed}")
  endif()
endif()

if(KIND STREQUAL "shared" OR KIND STREQUAL "dll")
  list(SORT exports)
  if(NOT exports STREQUAL "heap_pop;heap_push")
    list(APPEND failures "exports ${exports}, not exactly heap_pop and heap_push")
  endif()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
