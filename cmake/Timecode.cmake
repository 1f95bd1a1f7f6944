# Timecode for lighting consoles. Titles are matched in Unicode normal form C: GLib's tables on
# Linux (already present with GStreamer), the system's NormalizeString on Windows. LTC is
# encoded by libltc, found through pkg-config as one target (zv_ltc), so a cross-build points
# PKG_CONFIG_PATH (or ZV_LTC_ROOT) at its own prefix.
if(WIN32)
    target_link_libraries(zv_model PRIVATE normaliz)
elseif(UNIX AND NOT APPLE)
    pkg_check_modules(ZV_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
    target_link_libraries(zv_model PRIVATE PkgConfig::ZV_GLIB)
endif()

# libltc as one target. A cross-build that built libltc into its own prefix either puts that
# prefix's pkgconfig folder on PKG_CONFIG_PATH or sets ZV_LTC_ROOT.
add_library(zv_ltc INTERFACE)
set(ZV_LTC_ROOT "" CACHE PATH "Prefix holding include/ltc.h and lib/libltc (empty: pkg-config)")
if(ZV_LTC_ROOT)
    find_path(ZV_LTC_INCLUDE ltc.h PATHS "${ZV_LTC_ROOT}/include" NO_DEFAULT_PATH REQUIRED)
    find_library(ZV_LTC_LIBRARY ltc PATHS "${ZV_LTC_ROOT}/lib" NO_DEFAULT_PATH REQUIRED)
    target_include_directories(zv_ltc SYSTEM INTERFACE "${ZV_LTC_INCLUDE}")
    target_link_libraries(zv_ltc INTERFACE "${ZV_LTC_LIBRARY}")
else()
    pkg_check_modules(ZV_LTC REQUIRED IMPORTED_TARGET ltc)
    target_link_libraries(zv_ltc INTERFACE PkgConfig::ZV_LTC)
endif()
target_link_libraries(zv_outputs PRIVATE zv_ltc)
