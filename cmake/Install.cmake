# cmake --install <build> --prefix <p> gives:
#   <p>/lib/zorvaneviewerlite/bin/ZorvaneViewerLite      the program
#   <p>/lib/zorvaneviewerlite/Resources/audio/*.wav      its samples, beside bin/
#   <p>/bin/zorvaneviewerlite                            a launcher on PATH
#   <p>/share/applications/zorvaneviewerlite.desktop     desktop entry
#   <p>/share/icons/hicolor/scalable/apps/zorvaneviewerlite.svg
include(GNUInstallDirs)
set(ZV_INSTALL_ROOT "${CMAKE_INSTALL_LIBDIR}/zorvaneviewerlite")

install(TARGETS ZorvaneViewerLite RUNTIME DESTINATION "${ZV_INSTALL_ROOT}/bin")
install(DIRECTORY Resources/ DESTINATION "${ZV_INSTALL_ROOT}/Resources")
install(FILES packaging/zorvaneviewerlite.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES packaging/zorvaneviewerlite.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
# A launcher on PATH that execs the real binary by its full path (a symlink would make the
# program look for its Resources beside the link instead of beside its own folder). Written at
# install time so that `cmake --install --prefix` is honoured.
install(CODE "set(ZV_INSTALL_ROOT \"${ZV_INSTALL_ROOT}\")\nset(ZV_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT cmake/InstallLauncher.cmake)
