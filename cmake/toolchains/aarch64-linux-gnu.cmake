# ARM aarch64 Linux with Debian's cross compilers (g++-aarch64-linux-gnu).
# Programs built here run under qemu-user for the tests
# (CMAKE_CROSSCOMPILING_EMULATOR: ctest and test discovery use it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(DECMACH_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(DECMACH_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DECMACH_QEMU} -L /usr/${triple})
endif()
