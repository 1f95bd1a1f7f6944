# ccache makes a fresh clone reuse earlier compiles; CCACHE_BASEDIR and CCACHE_NOHASHDIR
# (set by the scripts) make hits work across clone folders. Included by the main build and by
# the separate sanitizer build.
find_program(ZV_CCACHE ccache)
if(ZV_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${ZV_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${ZV_CCACHE}")
endif()
