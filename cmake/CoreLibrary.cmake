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
