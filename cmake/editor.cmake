# The editor: web/ is served as written, so a build only copies it beside the executable
# (build/web), which is the program's own default web folder. The copy follows every
# change to web/ at the next build; notes for developers stay out of it.

file(GLOB_RECURSE quor_editor_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.css
  ${CMAKE_SOURCE_DIR}/web/*.svg ${CMAKE_SOURCE_DIR}/web/*.png ${CMAKE_SOURCE_DIR}/web/*.woff2)
set(quor_editor_outputs)
foreach(source ${quor_editor_sources})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/web ${source})
  set(output ${CMAKE_BINARY_DIR}/web/${relative})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${output}
    DEPENDS ${source}
    COMMENT "" VERBATIM)
  list(APPEND quor_editor_outputs ${output})
endforeach()
add_custom_target(quorvel_editor ALL DEPENDS ${quor_editor_outputs})
add_dependencies(quorvel quorvel_editor)
