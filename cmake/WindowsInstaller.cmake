# The Windows installer, built with the program: build-windows/ZorvaneViewerLite-<version>-setup.exe
# (Debian's nsis; packaging/windows/installer.nsi). It carries the licence notice of everything it
# ships and SOURCES.txt, which says where the sources of all of it are (cmake/WindowsNotices.cmake):
# the program's own source is in the installer itself, as a zip of the source tree this build is
# made from (cmake/SourceArchive.cmake), installed beside the program.
if(NOT "app" IN_LIST ZV_WINDOWS_LAYERS)
    set_target_properties(ZorvaneViewerLite PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
endif()
find_program(ZV_MAKENSIS makensis REQUIRED)

set(ZV_NOTICES_DIR "${CMAKE_BINARY_DIR}/notices")
set(ZV_INSTALLER "${CMAKE_BINARY_DIR}/ZorvaneViewerLite-${PROJECT_VERSION}-setup.exe")
# The program as installed: without its debug information (five times the program's own size),
# which stays in build-windows/bin.
set(ZV_INSTALLED_PROGRAM "${CMAKE_BINARY_DIR}/installer/ZorvaneViewerLite.exe")
set(ZV_SOURCE_ARCHIVE_NAME "ZorvaneViewerLite-${PROJECT_VERSION}-source.zip")
set(ZV_SOURCE_ARCHIVE "${CMAKE_BINARY_DIR}/source/${ZV_SOURCE_ARCHIVE_NAME}")

# <name in the notices folder>=<copyright file>: what the program links, as Debian describes it.
set(ZV_DEBIAN_DOC /usr/share/doc)
set(ZV_WINDOWS_NOTICES
    "JUCE=${ZV_DEBIAN_DOC}/juce-modules-source/copyright"
    "Ableton-Link=${ZV_DEBIAN_DOC}/ableton-link-dev/copyright"
    "asio=${ZV_DEBIAN_DOC}/libasio-dev/copyright"
    "zlib=${ZV_DEBIAN_DOC}/libz-mingw-w64-dev/copyright"
    "MinGW-w64-runtime=${ZV_DEBIAN_DOC}/mingw-w64-common/copyright"
    "GCC-runtime-libstdc++-libgcc=${ZV_DEBIAN_DOC}/gcc-mingw-w64-base/copyright")
# The libraries built from Debian's sources for Windows (scripts/windows/build-libraries.sh keeps
# each one's copyright file and, in a stamp, the source version it was built from): every one but
# GoogleTest, which only the test programs link. Read from the stamps, so that a library added
# there cannot be shipped without its notice.
file(GLOB ZV_WINDOWS_BUILT_LIBRARIES RELATIVE "${ZV_WINDOWS_PREFIX}/.stamps" "${ZV_WINDOWS_PREFIX}/.stamps/*")
list(REMOVE_ITEM ZV_WINDOWS_BUILT_LIBRARIES googletest)
list(SORT ZV_WINDOWS_BUILT_LIBRARIES)
foreach(library IN LISTS ZV_WINDOWS_BUILT_LIBRARIES)
    list(APPEND ZV_WINDOWS_NOTICES "${library}=${ZV_WINDOWS_PREFIX}/share/notices/${library}.copyright")
endforeach()

# Looked at on every build (any file of the tree may have changed); the archive is remade only when
# what it holds changes, and the installer after it (Ninja compares the archive's time).
add_custom_target(zv_source_archive
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}" "-DOUTPUT=${ZV_SOURCE_ARCHIVE}"
            -P "${CMAKE_CURRENT_LIST_DIR}/SourceArchive.cmake"
    BYPRODUCTS "${ZV_SOURCE_ARCHIVE}"
    COMMENT "Looking for changes to the source archive"
    VERBATIM)

add_custom_command(
    OUTPUT "${ZV_NOTICES_DIR}/SOURCES.txt"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${ZV_NOTICES_DIR}" "-DVERSION=${PROJECT_VERSION}"
            "-DSOURCE_ARCHIVE=${ZV_SOURCE_ARCHIVE_NAME}"
            "-DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE" "-DNOTICES=${ZV_WINDOWS_NOTICES}"
            "-DBUILT=${ZV_WINDOWS_BUILT_LIBRARIES}" "-DSTAMPS=${ZV_WINDOWS_PREFIX}/.stamps"
            -P "${CMAKE_CURRENT_LIST_DIR}/WindowsNotices.cmake"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/WindowsNotices.cmake" "${CMAKE_SOURCE_DIR}/LICENSE"
    COMMENT "Collecting the licence notices"
    VERBATIM)

add_custom_command(
    OUTPUT "${ZV_INSTALLED_PROGRAM}"
    COMMAND "${CMAKE_STRIP}" --strip-debug -o "${ZV_INSTALLED_PROGRAM}" "$<TARGET_FILE:ZorvaneViewerLite>"
    DEPENDS ZorvaneViewerLite
    COMMENT "Stripping the installed program of its debug information"
    VERBATIM)

add_custom_command(
    OUTPUT "${ZV_INSTALLER}"
    COMMAND "${ZV_MAKENSIS}" -V2 -INPUTCHARSET UTF8
            "-DVERSION=${PROJECT_VERSION}" "-DOUTFILE=${ZV_INSTALLER}"
            "-DPROGRAM=${ZV_INSTALLED_PROGRAM}" "-DRESOURCES=${CMAKE_SOURCE_DIR}/Resources"
            "-DNOTICES=${ZV_NOTICES_DIR}" "-DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE"
            "-DSOURCE_ARCHIVE=${ZV_SOURCE_ARCHIVE}"
            "${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi"
    DEPENDS "${ZV_INSTALLED_PROGRAM}" "${ZV_NOTICES_DIR}/SOURCES.txt" ${ZV_RESOURCE_FILES}
            zv_source_archive "${ZV_SOURCE_ARCHIVE}"
            "${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi"
    COMMENT "Making the installer ZorvaneViewerLite-${PROJECT_VERSION}-setup.exe"
    VERBATIM)
add_custom_target(zv_installer ALL DEPENDS "${ZV_INSTALLER}")
# What the installer test compares the installed files with (cmake/TestsWindowsInstaller.cmake).
set_target_properties(zv_installer PROPERTIES
    ZV_INSTALLER_FILE "${ZV_INSTALLER}" ZV_INSTALLED_PROGRAM "${ZV_INSTALLED_PROGRAM}"
    ZV_NOTICES_DIR "${ZV_NOTICES_DIR}"
    ZV_SOURCE_ARCHIVE "${ZV_SOURCE_ARCHIVE}")
