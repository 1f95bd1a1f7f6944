# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-thread g++, whose C++
# threads, mutexes and condition variables work). Used by scripts/build-windows.sh for the program
# and for the libraries it builds from Debian's sources.
#
# Libraries and headers come only from the MinGW sysroot and from the prefix of libraries built for
# Windows (ZV_WINDOWS_PREFIX, default build-windows/deps/prefix): a host library or header is never
# taken by mistake. CMake packages are searched there too; the JUCE package, which is CMake code
# and module sources for every platform, lives in the host's library folder and is found there
# explicitly (cmake/Dependencies.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZV_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZV_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZV_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{ZV_WINDOWS_PREFIX})
    set(ZV_WINDOWS_PREFIX "$ENV{ZV_WINDOWS_PREFIX}")
else()
    get_filename_component(ZV_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../build-windows/deps/prefix" ABSOLUTE)
endif()

set(CMAKE_FIND_ROOT_PATH "${ZV_WINDOWS_PREFIX}" /usr/${ZV_MINGW_TRIPLET})
set(CMAKE_PREFIX_PATH "/")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries first: the MinGW sysroot also holds import libraries of DLLs (zlib's among them).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

# pkg-config reads only the prefix's own .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${ZV_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One executable, no DLL of MinGW's beside it: libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
