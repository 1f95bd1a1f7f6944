# The Windows build's test programs run under Wine (Debian's wine 8, 64-bit), each as a CTest test
# labelled `windows` beside its area, in a prefix of their own inside the build folder
# (scripts/windows/wine.sh). A fixture makes the prefix once and keeps its wineserver running for
# the whole run; the last step stops it, so no wineserver outlives the tests.
#
# ZV_WINDOWS_TEST_LAYERS: <test program>=<layer>, the test programs built and run for Windows and
# the layer library each one tests (on Linux every test links them all through zv_gui; here a
# test needs only its own layer's sources to compile for Windows). The others need what Wine or
# these machines lack, or sources that are Linux-only so far (README, "Windows").
set(ZV_WINDOWS_TEST_LAYERS
    msgpack_tests=model platform_seam_tests=model
    deck_motion_tests=model beat_estimator_tests=model
    tick_decisions_tests=model feed_health_tests=model message_window_tests=model
    window_drawing_tests=gui)
# Cases Wine cannot prove, left out by GoogleTest filter (README, "Windows"): Wine binds a UDP
# socket to an address that is not this machine's, which Windows refuses.
set(ZV_WINDOWS_TEST_ARGS_platform_seam_tests
    "--gtest_filter=-UdpPlatform.OtherFailuresAreNamedInTheSystemsOwnWords")
# The areas whose folders are read for Windows (their other registrations are Linux-only).
set(ZV_WINDOWS_TEST_AREAS "feed|main|setlist")

set(ZV_WINDOWS_TESTS "")
foreach(entry IN LISTS ZV_WINDOWS_TEST_LAYERS)
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
    list(APPEND ZV_WINDOWS_TESTS "${CMAKE_MATCH_1}")
    set(ZV_WINDOWS_TEST_LAYER_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# The tests' independent MessagePack encoder is msgpack-c's header-only C++ API (Debian's
# libmsgpack-cxx-dev, written for every platform); only its headers are exposed, through a folder
# of links, never the host's whole /usr/include.
find_path(ZV_MSGPACK_CXX_HEADERS msgpack.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ZV_MSGPACK_CXX_INCLUDE "${CMAKE_BINARY_DIR}/msgpack-headers")
file(MAKE_DIRECTORY "${ZV_MSGPACK_CXX_INCLUDE}")
foreach(entry msgpack.hpp msgpack)
    file(CREATE_LINK "${ZV_MSGPACK_CXX_HEADERS}/${entry}" "${ZV_MSGPACK_CXX_INCLUDE}/${entry}" SYMBOLIC)
endforeach()

set(ZV_WINE "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine.sh")
set(ZV_WINE_TEST_PREFIX "${CMAKE_BINARY_DIR}/wine/tests")

add_test(NAME windows_prefix_start COMMAND "${ZV_WINE}" start "${ZV_WINE_TEST_PREFIX}" tests)
set_tests_properties(windows_prefix_start PROPERTIES
    LABELS windows FIXTURES_SETUP wine_tests TIMEOUT 600)
add_test(NAME windows_prefix_stop COMMAND "${ZV_WINE}" stop "${ZV_WINE_TEST_PREFIX}")
set_tests_properties(windows_prefix_stop PROPERTIES
    LABELS windows FIXTURES_CLEANUP wine_tests TIMEOUT 60)

# zv_add_windows_test(<name> <netns>): registers the test program <name> to run under Wine.
function(zv_add_windows_test name netns)
    target_link_libraries(${name} PRIVATE zv_${ZV_WINDOWS_TEST_LAYER_${name}})
    target_include_directories(${name} SYSTEM PRIVATE "${ZV_MSGPACK_CXX_INCLUDE}")
    add_test(NAME ${name} COMMAND "${ZV_WINE}" run "${ZV_WINE_TEST_PREFIX}" "$<TARGET_FILE:${name}>"
                                  ${ZV_WINDOWS_TEST_ARGS_${name}})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_tests)
endfunction()
