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
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"../${ZV_INSTALL_ROOT}/bin/ZorvaneViewerLite\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zorvaneviewerlite\" SYMBOLIC)
")
