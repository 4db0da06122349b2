# Makes DST hold exactly the editor's served files from SRC: new and changed files are
# copied, files no longer in SRC are removed (a deleted module must not ship), and notes for
# developers (*.md) stay out.
#   cmake -DSRC=web -DDST=build/web -P sync_editor.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE wanted RELATIVE ${SRC} ${SRC}/*)
list(FILTER wanted EXCLUDE REGEX "\\.md$")
file(GLOB_RECURSE present RELATIVE ${DST} ${DST}/*)
foreach(f ${present})
  if(NOT f IN_LIST wanted)
    file(REMOVE ${DST}/${f})
  endif()
endforeach()
foreach(f ${wanted})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SRC}/${f} ${DST}/${f})
endforeach()
