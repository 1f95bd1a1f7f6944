# The overlay page (overlay/page/*.html, *.css, *.js) is compiled into the program: a generated
# source holds each file's bytes, so the server serves what was built and never reads a file.
set(ZV_OVERLAY_PAGE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/overlay/page")
file(GLOB ZV_OVERLAY_PAGE_FILES CONFIGURE_DEPENDS
     "${ZV_OVERLAY_PAGE_DIR}/*.html" "${ZV_OVERLAY_PAGE_DIR}/*.css" "${ZV_OVERLAY_PAGE_DIR}/*.js")
list(SORT ZV_OVERLAY_PAGE_FILES)
set(ZV_OVERLAY_PAGE_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/OverlayPageData.cpp")

add_custom_command(
    OUTPUT "${ZV_OVERLAY_PAGE_SOURCE}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${ZV_OVERLAY_PAGE_SOURCE}"
            "-DFILES=${ZV_OVERLAY_PAGE_FILES}" -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedPage.cmake"
    DEPENDS ${ZV_OVERLAY_PAGE_FILES} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedPage.cmake"
    COMMENT "Compiling the overlay page into the program"
    VERBATIM)
target_sources(zv_model PRIVATE "${ZV_OVERLAY_PAGE_SOURCE}")

# The server is built on civetweb (Debian's libcivetweb-dev: HTTP and WebSocket). Debian's CMake
# package for it also declares the stand-alone server binary of another package (/usr/bin/civetweb)
# and fails without it, so the library is found directly: the same library and header.
find_path(ZV_CIVETWEB_INCLUDE civetweb.h REQUIRED)
find_library(ZV_CIVETWEB_LIBRARY civetweb REQUIRED)
add_library(zv_civetweb INTERFACE)
target_include_directories(zv_civetweb SYSTEM INTERFACE "${ZV_CIVETWEB_INCLUDE}")
target_link_libraries(zv_civetweb INTERFACE "${ZV_CIVETWEB_LIBRARY}")
target_link_libraries(zv_model PRIVATE zv_civetweb)
