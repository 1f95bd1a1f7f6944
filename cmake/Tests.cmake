# GoogleTest binaries, one per area, registered with CTest. Each area keeps its own
# tests/<area>/CMakeLists.txt and calls zv_add_test(); labels carry the area so that
# `ctest -L <area>` runs the tests of one area.
option(ZV_BUILD_TESTS "Build the test suite" ON)
if(NOT ZV_BUILD_TESTS)
    return()
endif()

enable_testing()
find_package(GTest REQUIRED)

# Shared test main: points the application-data folder at a fresh temporary HOME and
# initialises JUCE's message manager, so no test ever touches the real user's folders. The
# helpers every area may use live beside it in tests/support (one home for each).
add_library(zv_test_support STATIC
    tests/support/TestEnvironment.cpp
    tests/support/TestEnvironment.h)
if(WIN32)
    # The Windows build's tests run under Wine (cmake/TestsWindows.cmake).
    include("${CMAKE_CURRENT_LIST_DIR}/TestsWindows.cmake")
    target_sources(zv_test_support PRIVATE tests/support/TestMain_windows.cpp)
else()
    # Child processes and JACK servers: the Linux tests that drive them.
    target_sources(zv_test_support PRIVATE
        tests/support/TestMain.cpp
        tests/support/ChildProcessGuard.cpp
        tests/support/ChildProcessGuard.h
        tests/support/JackDummyServer.cpp
        tests/support/JackDummyServer.h)
    # The server frees dead servers' registry slots with a script beside it. Compiled without
    # the shared precompiled header, which is made without this definition.
    set_source_files_properties(tests/support/JackDummyServer.cpp PROPERTIES
        COMPILE_DEFINITIONS "ZV_TEST_SUPPORT_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/support\""
        SKIP_PRECOMPILE_HEADERS ON)
endif()
target_include_directories(zv_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests/support")
if(WIN32)
    # Each Windows test program links the layer it tests (cmake/TestsWindows.cmake).
    target_link_libraries(zv_test_support PUBLIC zv_model GTest::gtest GTest::gmock PRIVATE zv_options)
else()
    target_link_libraries(zv_test_support PUBLIC zv_gui GTest::gtest GTest::gmock PRIVATE zv_options)
endif()
# One precompiled header, made once and reused by every test file: the JUCE modules and
# GoogleTest, which each of them would otherwise parse again (most of a test file's compile time).
# A header made with -fPIC is refused by files compiled with -fPIE, so the library and the tests
# both take the compiler's default (position-independent executables on Debian).
set_target_properties(zv_test_support PROPERTIES POSITION_INDEPENDENT_CODE OFF)
# Test files themselves are compiled without optimisation (the code under test keeps its own
# flags in the layer libraries): that halves their compile time, and the header must be made
# with the same level to be used.
target_compile_options(zv_test_support PRIVATE -O0)
target_precompile_headers(zv_test_support PRIVATE
    <juce_audio_utils/juce_audio_utils.h>
    <juce_gui_extra/juce_gui_extra.h>
    <juce_opengl/juce_opengl.h>
    <juce_osc/juce_osc.h>
    <gtest/gtest.h>
    <gmock/gmock.h>)

# zv_preload_environment(<variable> <shim target>): the ENVIRONMENT entries that preload the shim
# library into a test program. LD_PRELOAD splits its list at spaces as well as colons, so a shim
# in a clone whose folder has a space in its path would not load: the loader is given its bare
# name and finds it through LD_LIBRARY_PATH, which splits at colons only.
function(zv_preload_environment variable shim)
    set(${variable} "LD_PRELOAD=$<TARGET_FILE_NAME:${shim}>" "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:${shim}>"
        PARENT_SCOPE)
endfunction()

# zv_add_test(<name> AREA <area> SOURCES <files...> [LIBS <libs...>]
#             [RESOURCE_LOCK <locks...>] [TIMEOUT <seconds>] [SERIAL] [NETNS] [OWN_DISPLAY]
#             [ENVIRONMENT <VAR=value...>] [NAME <test name>])
# NETNS runs the binary in a network namespace of its own (tests/support/netns-run.sh);
# OWN_DISPLAY also gives it a virtual display of its own (tests/support/netns-display-run.sh), so
# that no other test's window covers its windows while it reads them back (ENVIRONMENT
# ZV_XVFB_NO_GLX=1: one without OpenGL). NAME registers one more run of a test program made
# before, under that name with its own ENVIRONMENT (no SOURCES).
function(zv_add_test name)
    cmake_parse_arguments(ARG "SERIAL;NETNS;OWN_DISPLAY" "AREA;TIMEOUT;NAME" "SOURCES;LIBS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
    set(test_name ${name})
    if(ARG_NAME)
        set(test_name ${ARG_NAME})
    endif()
    if(WIN32 AND NOT name IN_LIST ZV_WINDOWS_TESTS)
        # Not (yet) a Windows test: declared so that the area's own settings for it still apply.
        if(NOT ARG_NAME)
            add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
        endif()
        return()
    endif()
    if(NOT ARG_NAME)
        add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE zv_test_support zv_options ${ARG_LIBS})
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${name} PRIVATE -O0)
        target_precompile_headers(${name} REUSE_FROM zv_test_support)
        add_dependencies(${name} zv_resources)
    endif()
    if(WIN32)
        zv_add_windows_test(${name} "${ARG_NETNS}")
        list(APPEND ARG_AREA windows)
    elseif(ARG_OWN_DISPLAY)
        add_test(NAME ${test_name}
                 COMMAND "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/support/netns-display-run.sh"
                         "$<TARGET_FILE:${name}>")
    elseif(ARG_NETNS)
        add_test(NAME ${test_name}
                 COMMAND "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/support/netns-run.sh"
                         "$<TARGET_FILE:${name}>")
    else()
        add_test(NAME ${test_name} COMMAND ${name})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${test_name} PROPERTIES LABELS "${ARG_AREA}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENVIRONMENT)
        set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
    if(ARG_SERIAL)
        set_tests_properties(${test_name} PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()

file(GLOB ZV_TEST_AREAS CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*/CMakeLists.txt")
if(WIN32)
    list(FILTER ZV_TEST_AREAS INCLUDE REGEX "/tests/(${ZV_WINDOWS_TEST_AREAS})/CMakeLists.txt$")
endif()
foreach(area_file IN LISTS ZV_TEST_AREAS)
    get_filename_component(area_dir "${area_file}" DIRECTORY)
    add_subdirectory("${area_dir}")
endforeach()

if(WIN32)
    return()
endif()

# The layers of cmake/layers.txt: no source includes a file or a JUCE module above its layer.
add_test(NAME layer_check
    COMMAND python3 "${CMAKE_SOURCE_DIR}/scripts/check-layers.py" "${CMAKE_SOURCE_DIR}")
set_tests_properties(layer_check PROPERTIES LABELS layers TIMEOUT 60)
