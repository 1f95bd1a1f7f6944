# The Windows build's test programs run under Wine (Debian's wine 8, 64-bit), each as a CTest test
# labelled `windows` beside its area, in a prefix of their own inside the build folder
# (scripts/windows/wine.sh). A fixture makes the prefix once and keeps its wineserver running for
# the whole run; the last step stops it, so no wineserver outlives the tests.
#
# ZV_WINDOWS_TEST_LAYERS: <test program>=<layer>, the test programs built and run for Windows and
# the layer library each one tests (on Linux every test links them all through zv_gui; here a
# test needs only its own layer's sources to compile for Windows). The others need what Wine or
# these machines lack (README, "Windows"). Cases that only POSIX can make (a FIFO, a fork, an
# address-space limit) are in files named _posix.cpp, which the tests' CMakeLists leave out here.
set(ZV_WINDOWS_TEST_LAYERS
    msgpack_tests=model receiver_tests=model feed_protocol_tests=model
    deck_motion_tests=model beat_estimator_tests=model
    tick_decisions_tests=model feed_health_tests=model main_tests=gui
    setlist_tests=model overlay_tests=model timecode_tests=outputs
    artnet_timecode_tests=outputs osc_sender_tests=outputs metronome_tests=outputs
    audio_path_tests=gui link_leader_tests=outputs log_tests=model main_log_tests=model
    link_settings_tests=model overlay_settings_tests=model timecode_settings_tests=model
    cache_worker_tests=model message_window_tests=model window_drawing_tests=gui
    text_face_windows_tests=gui)
# Cases Wine cannot prove, left out by GoogleTest filter (README, "Windows"):
# - Wine binds a UDP socket to an address that is not this machine's, which Windows refuses;
# - Wine's C library takes daylight saving time's dates from the system's zone, not from TZ's rule;
# - Wine's timed waits go through its wineserver: on a loaded machine the Art-Net sender's thread
#   wakes frames late, so the frames' timing is measured on Linux only (the packets are checked);
# - the main window's picture is checked on an X display (xlsatoms) and a covered view must draw
#   again, which only X without a compositor asks (Windows' compositor keeps the picture).
set(ZV_WINDOWS_TEST_ARGS_receiver_tests
    "--gtest_filter=-UdpPlatform.OtherFailuresAreNamedInTheSystemsOwnWords")
set(ZV_WINDOWS_TEST_ARGS_setlist_tests
    "--gtest_filter=-SetListFormat.TheOffsetIsTheOneInForceAtThatMoment")
set(ZV_WINDOWS_TEST_ARGS_artnet_timecode_tests
    "--gtest_filter=-ArtNetTimecode.OnePacketPerFrameAtTheDecksPositionForEachRate")
set(ZV_WINDOWS_TEST_ARGS_main_tests
    "--gtest_filter=-UpdateTick.FeedHealthLineSaysWhyItCannotListenAndRepaintsOnlyOnChange:UpdateTick.FeedHealthLineNeverSaysListeningWhenTheFirstBindFails:UpdateTick.MainWindowShowsDecksBeatsAndHeaderButtons:UpdateTick.AViewThatWasCoveredIsDrawnAgainAlthoughNothingChanged")
# Test programs that run in a prefix and namespaces of their own (tests/support/wine-private-run.sh):
# those that fill a disk (tests/support/FullDisk.h), and, with --net, those registered NETNS.
set(ZV_WINDOWS_OWN_PREFIX_TESTS receiver_tests setlist_tests main_tests)
# The areas whose folders are read for Windows (their other registrations are Linux-only);
# "support" builds the helpers that have a file per platform.
set(ZV_WINDOWS_TEST_AREAS "feed|log|main|setlist|overlay|timecode|outputs|style|support")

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
set(ZV_WINE_PRIVATE_RUN "${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine-private-run.sh")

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
    if(netns OR name IN_LIST ZV_WINDOWS_OWN_PREFIX_TESTS)
        set(net "")
        if(netns)
            set(net --net)
        endif()
        add_test(NAME ${name}
                 COMMAND "${ZV_WINE_PRIVATE_RUN}" ${net} "${ZV_WINE_TEST_PREFIX}"
                         "${CMAKE_BINARY_DIR}/wine/own/${name}" "$<TARGET_FILE:${name}>"
                         ${ZV_WINDOWS_TEST_ARGS_${name}})
    else()
        add_test(NAME ${name} COMMAND "${ZV_WINE}" run "${ZV_WINE_TEST_PREFIX}" "$<TARGET_FILE:${name}>"
                                      ${ZV_WINDOWS_TEST_ARGS_${name}})
    endif()
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_tests)
endfunction()

# The program itself under Wine beside the Linux feed simulator.
include("${CMAKE_CURRENT_LIST_DIR}/TestsWindowsEndToEnd.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/TestsWindowsInstaller.cmake")   # the installer under Wine
