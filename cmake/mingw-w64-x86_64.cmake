# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# variant, which has std::thread and std::mutex):
#   cmake -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
# Set CMAKE_CROSSCOMPILING_EMULATOR (e.g. to wine) to run the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORLEVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORLEVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORLEVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORLEVANE_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ORLEVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The executables carry the compiler's runtime (libstdc++, libgcc, winpthread), so
# they run without DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
