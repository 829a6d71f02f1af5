# 32-bit x86 Windows console programs with Debian's mingw-w64 cross compiler
# (g++-mingw-w64-i686-posix). Programs are linked statically, so they need no
# DLL beyond the system's, and tests run under Wine through wine_emulator.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(sample_tools_mingw_triple i686-w64-mingw32)
set(CMAKE_C_COMPILER ${sample_tools_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${sample_tools_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${sample_tools_mingw_triple}-windres)

# The baseline is SSE2, with float and double arithmetic in SSE registers, as
# 32-bit MSVC builds have had by default since 2012 and every Windows since 8
# requires; it gives the node heap its prefetch instructions
# (docs/node_queue_performance.md).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${sample_tools_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go inside each .exe; console subsystem.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -mconsole")

# Each build tree gets its own Wine prefix, whose drive D: is a scratch
# directory of that tree.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../wine_emulator.sh;${CMAKE_BINARY_DIR}/wine")
endif()
