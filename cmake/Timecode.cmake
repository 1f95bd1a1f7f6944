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
