# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which Qt and std::thread need).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# scripts/windows.sh builds Qt with a copy of this file kept beside that Qt, and
# Duskvane is configured through that Qt's own qt.toolchain.cmake, which loads it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_duskvane_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_duskvane_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_duskvane_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_duskvane_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_duskvane_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
