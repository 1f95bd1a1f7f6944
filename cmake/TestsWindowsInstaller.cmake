# The installer under Wine (tests/package/windows_installer_test.py): a silent install, the
# installed program started and closed, a silent uninstall that keeps the user's data. Its Wine
# prefix is its own (a copy of a template made on the first run, inside the build folder), and so
# are its virtual display and its network namespace: the program listens on the feed's port and
# greets a sender on 7000, which other tests and programs on this machine use too. What it
# compares the installed files with is read from the zv_installer target
# (cmake/WindowsInstaller.cmake, included after the tests) when the build is generated.
if(NOT "app" IN_LIST ZV_WINDOWS_LAYERS)
    return()
endif()
add_test(NAME windows_installer
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../tests/support/netns-run.sh"
            python3 "${CMAKE_CURRENT_LIST_DIR}/../tests/package/windows_installer_test.py"
            "${ZV_WINE}"
            "$<TARGET_PROPERTY:zv_installer,ZV_INSTALLER_FILE>"
            "$<TARGET_PROPERTY:zv_installer,ZV_INSTALLED_PROGRAM>"
            "$<TARGET_PROPERTY:zv_installer,ZV_NOTICES_DIR>"
            "${CMAKE_SOURCE_DIR}/Resources"
            "$<TARGET_PROPERTY:zv_installer,ZV_SOURCE_ARCHIVE>"
            "${CMAKE_BINARY_DIR}/wine")
set_tests_properties(windows_installer PROPERTIES LABELS "windows;package" TIMEOUT 600)
