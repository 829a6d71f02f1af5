# 32-bit x86 Linux with the host's multilib gcc (Debian's g++-multilib).
#
# This stays a native build as far as CMake is concerned: the host runs i386
# programs directly, so tests need no emulator and nested builds made by the
# tests inherit -m32 through the ordinary flag variables.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
