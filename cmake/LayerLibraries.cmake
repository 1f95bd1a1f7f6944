# One static library per layer of cmake/layers.txt: zv_model, zv_outputs, zv_gui, zv_app. Each
# links the layers it may include, so the link order is the architecture; tests link the layer
# they exercise. app/Main.cpp (the entry point) is the executable's own source.
include("${CMAKE_CURRENT_LIST_DIR}/Layers.cmake")
zv_read_layers("${CMAKE_CURRENT_SOURCE_DIR}")

list(REMOVE_ITEM ZV_LAYER_app_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/app/Main.cpp")

foreach(layer IN LISTS ZV_LAYERS)
    add_library(zv_${layer} STATIC ${ZV_LAYER_${layer}_SOURCES})
    target_include_directories(zv_${layer} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(zv_${layer} PUBLIC zv_juce PRIVATE zv_options)
    foreach(lower IN LISTS ZV_LAYER_${layer}_USES)
        target_link_libraries(zv_${layer} PUBLIC zv_${lower})
    endforeach()
    if(WIN32 AND NOT layer IN_LIST ZV_WINDOWS_LAYERS)
        set_target_properties(zv_${layer} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endforeach()

# What the platform's views need besides JUCE (on Linux: GStreamer for the frame publisher,
# fontconfig/FreeType for the text faces; cmake/Dependencies*.cmake).
target_link_libraries(zv_gui PUBLIC zv_gui_platform)

# macOS: Objective-C++ sources (updater, Syphon publisher) and the frameworks they need, each only
# when its framework is present. Nothing of this is built on other platforms.
if(APPLE)
    enable_language(OBJCXX)
    find_library(ZV_SPARKLE Sparkle)
    if(ZV_SPARKLE)
        target_link_libraries(zv_app PUBLIC "${ZV_SPARKLE}")
        target_compile_definitions(zv_app PRIVATE ZV_HAS_SPARKLE=1)
    endif()
    find_library(ZV_SYPHON Syphon)
    if(ZV_SYPHON)
        target_link_libraries(zv_gui PUBLIC "${ZV_SYPHON}")
        target_compile_definitions(zv_gui PUBLIC ZV_HAS_SYPHON=1)
    endif()
    # The TouchEngine bridge hands TouchEngine the system's default Metal device.
    target_link_libraries(zv_outputs PUBLIC "-framework Metal" "-framework CoreFoundation")
endif()

# Link is header-only; only outputs/LinkSession.cpp includes it.
target_link_libraries(zv_outputs PRIVATE Ableton::Link)

# The system libraries that the layers' Windows files (Name_windows.cpp) call themselves:
# Winsock 2 for the feed socket, the overlay's port probe and the name resolver; GDI for the
# text faces' coverage query; WGL for the views' OpenGL probe.
if(WIN32)
    target_link_libraries(zv_model PUBLIC ws2_32)
    target_link_libraries(zv_gui PUBLIC gdi32 opengl32)
endif()
