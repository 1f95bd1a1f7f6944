# Linux: the system libraries, found with pkg-config.
find_package(PkgConfig REQUIRED)

# Debian's JUCE does not link the codec libraries its FLAC and Ogg-Vorbis readers call.
pkg_check_modules(ZV_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
# Debian's JUCE also decodes PNG and JPEG images with the system libraries.
pkg_check_modules(ZV_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
add_library(zv_audio_codecs INTERFACE)
target_link_libraries(zv_audio_codecs INTERFACE PkgConfig::ZV_CODECS)
add_library(zv_image_codecs INTERFACE)
target_link_libraries(zv_image_codecs INTERFACE PkgConfig::ZV_IMAGE_CODECS)

# Frame publishing on Linux goes through GStreamer (appsrc -> shmsink).
pkg_check_modules(ZV_GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0)

# Fonts: fontconfig answers which installed face covers a text; FreeType reads faces JUCE cannot.
pkg_check_modules(ZV_FONTS REQUIRED IMPORTED_TARGET fontconfig freetype2)
add_library(zv_gui_platform INTERFACE)
target_link_libraries(zv_gui_platform INTERFACE PkgConfig::ZV_GSTREAMER PkgConfig::ZV_FONTS)

# Ableton Link (Debian's ableton-link-dev, header-only) for the tempo and beat session the
# outputs layer can lead. Debian installs its config under /usr/share/cmake/AbletonLinkConfig.
find_package(AbletonLink CONFIG REQUIRED PATHS /usr/share/cmake/AbletonLinkConfig)
