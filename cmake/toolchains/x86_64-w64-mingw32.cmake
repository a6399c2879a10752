# Windows x86-64 with Debian's mingw-w64 (the posix-threads compilers of
# g++-mingw-w64-x86-64-posix). Programs built here run under Wine for the
# tests (CMAKE_CROSSCOMPILING_EMULATOR: ctest and test discovery use it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's wine64 loader itself (the `wine` script warns on standard error
# when the 32-bit half is missing), with Wine's own messages off.
find_program(DECMACH_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(DECMACH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all ${DECMACH_WINE})
endif()
# Programs that run from an unpacked folder: the C++ runtime and the threads
# library linked in, no DLLs of the compiler's beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
