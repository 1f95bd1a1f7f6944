# Every executable lands in <build>/bin. The metronome looks for "Resources/audio/*.wav" as a
# sibling of the executable's folder, so the resources are mirrored to <build>/Resources.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
set(ZV_RESOURCES_DIR "${CMAKE_CURRENT_SOURCE_DIR}/Resources")

file(GLOB_RECURSE ZV_RESOURCE_FILES CONFIGURE_DEPENDS "${ZV_RESOURCES_DIR}/*")
add_custom_target(zv_resources ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${ZV_RESOURCES_DIR}" "${CMAKE_BINARY_DIR}/Resources"
    DEPENDS ${ZV_RESOURCE_FILES}
    COMMENT "Copying Resources beside bin/"
    VERBATIM)
