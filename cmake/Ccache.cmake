# ccache makes a fresh clone reuse earlier compiles; CCACHE_BASEDIR and CCACHE_NOHASHDIR
# (set by the scripts) make hits work across clone folders. Included by the main build and by
# the separate sanitizer build.
# The tests' precompiled header is cached only when ccache may ignore the macros defined in it
# and __TIME__ (the "pch" sloppiness); the launcher sets that, so a plain cmake build gets it too.
find_program(ZV_CCACHE ccache)
if(ZV_CCACHE)
    set(ZV_CCACHE_LAUNCHER "${CMAKE_COMMAND}" -E env CCACHE_SLOPPINESS=pch_defines,time_macros "${ZV_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${ZV_CCACHE_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ZV_CCACHE_LAUNCHER})
endif()
