# Google Benchmark targets; each folder under bench/ with a CMakeLists.txt adds its own.
option(ZV_BUILD_BENCHMARKS "Build the benchmarks" ON)
if(NOT ZV_BUILD_BENCHMARKS)
    return()
endif()

find_package(benchmark REQUIRED)

function(zv_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zv_gui benchmark::benchmark zv_options ${ARG_LIBS})
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../bench/support")
    add_dependencies(${name} zv_resources)
endfunction()

file(GLOB ZV_BENCH_AREAS CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/bench/*/CMakeLists.txt")
foreach(area_file IN LISTS ZV_BENCH_AREAS)
    get_filename_component(area_dir "${area_file}" DIRECTORY)
    add_subdirectory("${area_dir}")
endforeach()
