# The installer under Wine (tests/package/windows_installer_test.py): a silent install, the
# installed program started and closed, a silent uninstall that keeps the user's data. Its Wine
# prefix is its own (a copy of a template made on the first run, inside the build folder) and so
# is its virtual display. The installer's names are read from the zv_installer target
# (cmake/WindowsInstaller.cmake, included after the tests) when the build is generated.
if(NOT "app" IN_LIST ZV_WINDOWS_LAYERS)
    return()
endif()
add_test(NAME windows_installer
    COMMAND python3 "${CMAKE_CURRENT_LIST_DIR}/../tests/package/windows_installer_test.py"
            "${ZV_WINE}"
            "$<TARGET_PROPERTY:zv_installer,ZV_INSTALLER_FILE>"
            "$<TARGET_FILE:ZorvaneViewerLite>"
            "$<TARGET_PROPERTY:zv_installer,ZV_NOTICES_DIR>"
            "${CMAKE_SOURCE_DIR}/Resources"
            "$<TARGET_PROPERTY:zv_installer,ZV_SOURCE_ARCHIVE>"
            "${CMAKE_BINARY_DIR}/wine")
set_tests_properties(windows_installer PROPERTIES LABELS "windows;package" TIMEOUT 600)
