# The layers whose sources compile for Windows, lowest first. A layer left out (and any above it)
# stays out of the Windows build's default target; the program and its installer join once `app`
# is here (cmake/WindowsInstaller.cmake).
set(ZV_WINDOWS_LAYERS model outputs gui app)

# Windows (cross-built with cmake/toolchains/mingw-w64-x86_64.cmake): static libraries from the
# prefix that scripts/windows/build-libraries.sh fills from Debian's source packages, and zlib from
# Debian's libz-mingw-w64-dev (the MinGW sysroot). Only static archives are taken, so the program
# needs no DLL beside it.
function(zv_static_libraries target)
    add_library(${target} INTERFACE)
    foreach(name IN LISTS ARGN)
        find_library(ZV_STATIC_${name} NAMES lib${name}.a REQUIRED)
        target_link_libraries(${target} INTERFACE "${ZV_STATIC_${name}}")
    endforeach()
endfunction()

find_path(ZV_WINDOWS_INCLUDE FLAC/all.h REQUIRED)
find_package(PkgConfig)

# libltc (timecode) is in the same prefix (cmake/Timecode.cmake).
set(ZV_LTC_ROOT "${ZV_WINDOWS_PREFIX}")

# In link order: each library before those it calls.
zv_static_libraries(zv_audio_codecs FLAC vorbisenc vorbisfile vorbis ogg)
target_include_directories(zv_audio_codecs SYSTEM INTERFACE "${ZV_WINDOWS_INCLUDE}")
# FLAC's header declares its functions as DLL imports unless told it is linked statically.
target_compile_definitions(zv_audio_codecs INTERFACE FLAC__NO_DLL)

zv_static_libraries(zv_image_codecs png16 jpeg z)
target_include_directories(zv_image_codecs SYSTEM INTERFACE "${ZV_WINDOWS_INCLUDE}")

# JUCE draws text with GDI and links its own system libraries; no GStreamer, fontconfig or X11.
add_library(zv_gui_platform INTERFACE)

# Ableton Link: Debian's ableton-link-dev headers carry the Windows platform code, with Debian's
# asio. Debian's CMake config for them names the host's /usr/include, which must not reach a MinGW
# build, so only those two header trees are exposed, through a folder of links in the build tree.
# GCC ignores the headers' #pragma comment(lib, ...): Winsock and the IP helper are linked here.
find_path(ZV_LINK_HEADERS ableton/Link.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(ZV_ASIO_HEADERS asio.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ZV_LINK_INCLUDE "${CMAKE_BINARY_DIR}/link-headers")
file(MAKE_DIRECTORY "${ZV_LINK_INCLUDE}")
foreach(entry "${ZV_LINK_HEADERS}/ableton" "${ZV_ASIO_HEADERS}/asio" "${ZV_ASIO_HEADERS}/asio.hpp")
    get_filename_component(entry_name "${entry}" NAME)
    file(CREATE_LINK "${entry}" "${ZV_LINK_INCLUDE}/${entry_name}" SYMBOLIC)
endforeach()
# Link's headers name three Windows headers in the case of Microsoft's SDK; MinGW's are lower case.
foreach(header WS2tcpip.h WinSock2.h Windows.h)
    string(TOLOWER "${header}" lower)
    file(CREATE_LINK "/usr/${ZV_MINGW_TRIPLET}/include/${lower}" "${ZV_LINK_INCLUDE}/${header}" SYMBOLIC)
endforeach()
add_library(Ableton::Link INTERFACE IMPORTED)
target_include_directories(Ableton::Link SYSTEM INTERFACE "${ZV_LINK_INCLUDE}")
target_compile_definitions(Ableton::Link INTERFACE LINK_PLATFORM_WINDOWS=1)
target_link_libraries(Ableton::Link INTERFACE ws2_32 iphlpapi)
