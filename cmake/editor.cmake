# The editor: web/ is served as written, so a build only copies it beside the executable
# (build/web), which is the program's own default web folder. Every build brings the copy
# in line with web/, removed files included.

add_custom_target(quorvel_editor ALL
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/web -DDST=${CMAKE_BINARY_DIR}/web
    -P ${CMAKE_SOURCE_DIR}/cmake/sync_editor.cmake
  COMMENT "" VERBATIM)
add_dependencies(quorvel quorvel_editor)
