# The libraries the program links, per platform. Each platform's file defines the same targets:
#   zv_audio_codecs    FLAC, Ogg Vorbis (Debian's JUCE modules call the system's libraries)
#   zv_image_codecs    PNG, JPEG, zlib
#   zv_gui_platform    what the views need besides JUCE
#   Ableton::Link      the Link headers with their platform's definitions and libraries
#
# JUCE's CMake package is CMake code and module sources for every platform. Debian installs it in
# the host's library folder, which a cross build (cmake/toolchains/) searches only when asked to.
if(CMAKE_CROSSCOMPILING)
    find_package(JUCE CONFIG REQUIRED CMAKE_FIND_ROOT_PATH_BOTH
                 PATHS "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake" /usr/lib/cmake)
else()
    find_package(JUCE CONFIG REQUIRED)
endif()
find_package(Threads REQUIRED)

if(WIN32)
    include("${CMAKE_CURRENT_LIST_DIR}/DependenciesWindows.cmake")
else()
    include("${CMAKE_CURRENT_LIST_DIR}/DependenciesLinux.cmake")
endif()
