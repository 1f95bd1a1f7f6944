# Run at install time (ZV_INSTALL_ROOT and ZV_INSTALL_BINDIR are set just before).
set(launcher "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ZV_INSTALL_BINDIR}/zorvaneviewerlite")
set(binary "${CMAKE_INSTALL_PREFIX}/${ZV_INSTALL_ROOT}/bin/ZorvaneViewerLite")
file(WRITE "${launcher}" "#!/bin/sh\nexec \"${binary}\" \"$@\"\n")
file(CHMOD "${launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
message(STATUS "Installing: ${launcher}")
