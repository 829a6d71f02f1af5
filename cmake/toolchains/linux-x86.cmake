# 32-bit x86 Linux with the host's multilib gcc (Debian's g++-multilib).
#
# The baseline is SSE2, with float and double arithmetic in SSE registers
# rather than on the x87 stack: every x86 processor of this century has it,
# and it gives the node heap its prefetch instructions
# (docs/node_queue_performance.md).
#
# This stays a native build as far as CMake is concerned: the host runs i386
# programs directly, so tests need no emulator and nested builds made by the
# tests inherit -m32 through the ordinary flag variables.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
