# All JUCE modules are compiled once into zv_juce; the application, the tests, the benchmarks
# and the tools link this one library instead of recompiling the modules per target.
add_library(zv_juce STATIC)

target_link_libraries(zv_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_cryptography
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_opengl
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_utils
        juce::juce_osc
    PUBLIC
        juce::juce_recommended_config_flags
        zv_audio_codecs
        zv_image_codecs
        Threads::Threads)

# Audio back ends: JACK and ALSA on Linux; on Windows WASAPI with DirectSound as fallback (below).
if(WIN32)
    set(ZV_JUCE_LINUX_AUDIO "")
else()
    set(ZV_JUCE_LINUX_AUDIO JUCE_JACK=1 JUCE_ALSA=1)
endif()

target_compile_definitions(zv_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        ${ZV_JUCE_LINUX_AUDIO}
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
if(WIN32)
    target_compile_definitions(zv_juce PUBLIC JUCE_WASAPI=1 JUCE_DIRECTSOUND=1 JUCE_JACK=0 JUCE_ASIO=0)
endif()

# Consumers see the modules' include folders and definitions without compiling their sources.
target_include_directories(zv_juce INTERFACE $<TARGET_PROPERTY:zv_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(zv_juce INTERFACE $<TARGET_PROPERTY:zv_juce,COMPILE_DEFINITIONS>)
set_target_properties(zv_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Line tables only for the framework (file and line in every stack, no local variables): its
# unity files are the largest part of a cold build, and full debug information for them costs
# about a fifth of their compile time.
target_compile_options(zv_juce PRIVATE -g1)
