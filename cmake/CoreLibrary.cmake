# zv_core holds every piece of the application except app/Main.cpp, so tests link exactly
# the code the application runs. Sources are picked up by folder: adding a file to one of
# these folders is enough.
set(ZV_CORE_FOLDERS feed feed/msgpack waveform main outputs outputs/touchengine settings_ui style app)

set(ZV_CORE_SOURCES "")
foreach(folder IN LISTS ZV_CORE_FOLDERS)
    file(GLOB folder_sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h")
    list(APPEND ZV_CORE_SOURCES ${folder_sources})
endforeach()
list(REMOVE_ITEM ZV_CORE_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/app/Main.cpp")

add_library(zv_core STATIC ${ZV_CORE_SOURCES})
target_include_directories(zv_core PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(zv_core
    PUBLIC zv_juce PkgConfig::ZV_GSTREAMER
    PRIVATE zv_options)

# macOS: Objective-C++ sources (updater, Syphon publisher) and the frameworks they need, each only
# when its framework is present. Nothing of this is built on other platforms.
if(APPLE)
    enable_language(OBJCXX)
    file(GLOB ZV_CORE_MAC_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/app/*.mm"
                                                    "${CMAKE_CURRENT_SOURCE_DIR}/waveform/*.mm")
    target_sources(zv_core PRIVATE ${ZV_CORE_MAC_SOURCES})
    find_library(ZV_SPARKLE Sparkle)
    if(ZV_SPARKLE)
        target_link_libraries(zv_core PUBLIC "${ZV_SPARKLE}")
        target_compile_definitions(zv_core PRIVATE ZV_HAS_SPARKLE=1)
    endif()
    find_library(ZV_SYPHON Syphon)
    if(ZV_SYPHON)
        target_link_libraries(zv_core PUBLIC "${ZV_SYPHON}")
        target_compile_definitions(zv_core PUBLIC ZV_HAS_SYPHON=1)
    endif()
    # The TouchEngine bridge hands TouchEngine the system's default Metal device.
    target_link_libraries(zv_core PUBLIC "-framework Metal" "-framework CoreFoundation")
endif()

# Link is header-only; only outputs/LinkSession.cpp includes it.
target_link_libraries(zv_core PRIVATE Ableton::Link)
