# Embeds every .sql file of a folder into the program as a sorted table of
# { file name, text } (src/workspace/embedded_migrations.hpp declares it).
function(quor_embed_sql target dir)
  file(GLOB sqls CONFIGURE_DEPENDS ${dir}/*.sql)
  list(SORT sqls)
  set(out ${CMAKE_BINARY_DIR}/generated/embedded_migrations.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DDIR=${dir} -P ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    DEPENDS ${sqls} ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    COMMENT "embedding SQL migrations")
  target_sources(${target} PRIVATE ${out})
endfunction()
