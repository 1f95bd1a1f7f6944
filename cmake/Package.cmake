# `cpack -G DEB` (in the build folder) makes a Debian package of what `cmake --install` installs,
# under /usr. Library dependencies come from dpkg-shlibdeps; what the program loads at run time
# without linking it (GStreamer elements, fonts) is named here; JACK is opened only when present.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvaneviewerlite)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Zorvane Viewer Lite developers")
set(CPACK_PACKAGE_CONTACT "Zorvane Viewer Lite developers <zorvaneviewerlite@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Deck waveforms, beat counters, metronome and OSC for DJ booths")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# appsrc (plugins-base) and shmsink (plugins-bad) for the published frame; the label faces; the
# X11 libraries JUCE opens with dlopen (so dpkg-shlibdeps cannot see them); civetweb, the overlay
# page's server (also found by dpkg-shlibdeps; named so that the package says so plainly).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcivetweb1, gstreamer1.0-plugins-base, gstreamer1.0-plugins-bad, fonts-dejavu-core, fonts-noto-cjk, libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2, libxss1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")

include(CPack)
