# The Windows program end to end under Wine, on a virtual display and in a network namespace of
# its own (tests/support/netns-display-run.sh, needs root as the Linux end-to-end tests do), beside
# the Linux build's feed simulator (tests/e2e/wine_program_test.py). Its prefix is its own,
# build-windows/wine/e2e: a wineserver serves one network namespace, and this one is started
# inside the test's.
#
# The Linux build must be there: the test takes the simulator from $ZV_BUILD/bin (the folder
# scripts/test.sh builds first), otherwise from the source tree's build/, and fails at once,
# naming the missing file, when it is not there.
set(ZV_LINUX_BUILD_FOR_TESTS "${CMAKE_SOURCE_DIR}/build" CACHE PATH
    "The Linux build whose feed_simulator the Windows end-to-end test runs (ZV_BUILD overrides it)")

add_test(NAME windows_program_e2e
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../tests/support/netns-display-run.sh"
            /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/../tests/e2e/wine_program_test.py"
            "${ZV_WINE}" "${CMAKE_BINARY_DIR}/wine/e2e" "$<TARGET_FILE:ZorvaneViewerLite>"
            "${ZV_LINUX_BUILD_FOR_TESTS}")
set_tests_properties(windows_program_e2e PROPERTIES LABELS "windows;e2e" TIMEOUT 400)
