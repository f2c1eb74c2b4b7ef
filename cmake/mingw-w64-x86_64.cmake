# Cross compiling the native 64-bit Windows program with mingw-w64 (the
# posix thread model of Debian's g++-mingw-w64-x86-64-posix):
#
#   cmake --preset windows        (or -DCMAKE_TOOLCHAIN_FILE=this file)
#
# Everything the C++ runtime needs is linked into eigspan.exe, so that it
# imports only the system's own DLLs (KERNEL32.dll and msvcrt.dll).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EIGSPAN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EIGSPAN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EIGSPAN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${EIGSPAN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${EIGSPAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
