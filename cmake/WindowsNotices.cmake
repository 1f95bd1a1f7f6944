# Script (cmake -P): fills the installer's notices folder.
#   OUTPUT    the folder
#   VERSION   the program's version
#   SOURCE_ARCHIVE  the name of the program's source archive, installed in source\ beside notices\
#   LICENSE   the program's own licence (GPL version 3)
#   NOTICES   <name>=<copyright file> for every third-party part the program contains
#   BUILT     the Debian source packages built for Windows; STAMPS their stamps (source versions)
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}")
file(COPY_FILE "${LICENSE}" "${OUTPUT}/ZorvaneViewerLite-LICENSE.txt")

set(parts "")
foreach(entry IN LISTS NOTICES)
    string(REGEX MATCH "^([^=]+)=(.*)$" matched "${entry}")
    if(NOT EXISTS "${CMAKE_MATCH_2}")
        message(FATAL_ERROR "licence notice missing: ${CMAKE_MATCH_2}")
    endif()
    file(COPY_FILE "${CMAKE_MATCH_2}" "${OUTPUT}/${CMAKE_MATCH_1}.txt")
    string(APPEND parts "  ${CMAKE_MATCH_1}.txt\n")
endforeach()

set(built "")
foreach(package IN LISTS BUILT)
    file(STRINGS "${STAMPS}/${package}" lines REGEX "^built from ")
    string(REPLACE "built from " "" version "${lines}")
    string(APPEND built "  ${package} ${version}\n")
endforeach()

file(WRITE "${OUTPUT}/SOURCES.txt" "Zorvane Viewer Lite ${VERSION} for Windows

This program is free software under the GNU General Public License, version 3
(ZorvaneViewerLite-LICENSE.txt). It contains the libraries whose notices lie beside this file:
${parts}
Where the sources are:

- Zorvane Viewer Lite ${VERSION}: its complete source, the source tree this installer was
  built from (with the scripts that build the program and this installer), is in the installer
  itself, which puts it in the folder beside this one: source\\${SOURCE_ARCHIVE}.
- The libraries below were built for Windows from Debian 12's source packages of these
  versions; `apt-get source <package>=<version>` fetches each from any Debian mirror, and
  https://snapshot.debian.org/ keeps every version:
${built}- JUCE (juce-modules-source), Ableton Link (ableton-link-dev), asio (libasio-dev), zlib
  (libz-mingw-w64), the MinGW-w64 runtime (mingw-w64) and the GCC runtime libraries
  (gcc-mingw-w64) are Debian 12's packages of those names; `apt-get source <name>` fetches
  their sources.
")
