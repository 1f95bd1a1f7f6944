# Script (cmake -P): the program's own source as a zip archive, made from the source tree this
# build is made from, so that the installer carries the source of exactly what it installs (GPL).
#   SOURCE_DIR  the source tree
#   OUTPUT      the archive (<OUTPUT>.manifest beside it lists what it holds)
#
# The archive holds every file of the tree as it is on disk (changes not yet committed included)
# but what .gitignore names, .git, and any folder holding a CMakeCache.txt (a build folder,
# wherever it lies). It needs no git: a clone without .git or an unpacked archive gives the same
# files. .gitignore is read here, so it may use only the patterns understood below; any other
# pattern stops the build rather than being misread.
cmake_minimum_required(VERSION 3.22)

# .gitignore's patterns as regular expressions: <kind>;<regex> with kind "dir" (a trailing "/":
# folders only) or "any"; anchored patterns (a "/" before the end) match the path from the top,
# the others the name alone.
set(patterns "")
file(STRINGS "${SOURCE_DIR}/.gitignore" lines)
foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    if(line MATCHES "[][!?\\]" OR line MATCHES "\\*\\*")
        message(FATAL_ERROR "SourceArchive.cmake: .gitignore pattern not understood here: ${line}")
    endif()
    set(kind any)
    if(line MATCHES "/$")
        set(kind dir)
        string(REGEX REPLACE "/$" "" line "${line}")
    endif()
    set(anchored OFF)
    if(line MATCHES "/")
        set(anchored ON)
        string(REGEX REPLACE "^/" "" line "${line}")
    endif()
    string(REGEX REPLACE "([.+^$()|])" "\\\\\\1" regex "${line}")
    string(REPLACE "*" "[^/]*" regex "${regex}")
    if(anchored)
        list(APPEND patterns "${kind}:^${regex}$")
    else()
        list(APPEND patterns "${kind}:(^|/)${regex}$")
    endif()
endforeach()

# Whether .gitignore leaves out the path <relative> (a folder when <is_dir>).
function(zv_ignored relative is_dir result)
    set(${result} OFF PARENT_SCOPE)
    foreach(pattern IN LISTS patterns)
        string(REGEX MATCH "^([a-z]+):(.*)$" matched "${pattern}")
        if(CMAKE_MATCH_1 STREQUAL "dir" AND NOT is_dir)
            continue()
        endif()
        if(relative MATCHES "${CMAKE_MATCH_2}")
            set(${result} ON PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

set(files "")
set(pending ".")
while(pending)
    list(POP_FRONT pending folder)
    file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}/${folder}" "${SOURCE_DIR}/${folder}/*")
    foreach(name IN LISTS entries)
        if(folder STREQUAL ".")
            set(relative "${name}")
        else()
            set(relative "${folder}/${name}")
        endif()
        if(name STREQUAL ".git")
            continue()
        endif()
        set(path "${SOURCE_DIR}/${relative}")
        if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
            zv_ignored("${relative}" ON ignored)
            if(NOT ignored AND NOT EXISTS "${path}/CMakeCache.txt")
                list(APPEND pending "${relative}")
            endif()
        else()
            zv_ignored("${relative}" OFF ignored)
            if(NOT ignored)
                list(APPEND files "${relative}")
            endif()
        endif()
    endforeach()
endwhile()
list(SORT files)

# What the archive would hold: each file's path and SHA-256. An unchanged tree leaves the archive
# (and so the installer) as it is; libarchive records each file's access and change times, so the
# bytes of a new archive differ even when nothing in it does.
set(manifest "")
foreach(relative IN LISTS files)
    file(SHA256 "${SOURCE_DIR}/${relative}" hash)
    string(APPEND manifest "${hash}  ${relative}\n")
endforeach()
if(EXISTS "${OUTPUT}" AND EXISTS "${OUTPUT}.manifest")
    file(READ "${OUTPUT}.manifest" previous)
    if(previous STREQUAL manifest)
        return()
    endif()
endif()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
string(REPLACE ";" "\n" listing "${files}")
file(WRITE "${OUTPUT}.files" "${listing}\n")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}.new" --format=zip "--mtime=2000-01-01 00:00:00 UTC"
            "--files-from=${OUTPUT}.files"
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE failed)
file(REMOVE "${OUTPUT}.files")
if(failed)
    file(REMOVE "${OUTPUT}.new")
    message(FATAL_ERROR "SourceArchive.cmake: the source archive could not be made")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
file(WRITE "${OUTPUT}.manifest" "${manifest}")
