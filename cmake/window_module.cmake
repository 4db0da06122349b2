# The window: GTK 3 + WebKitGTK, in quorvel-window.so beside the executable, which loads it
# only for a windowed run. Without them every run is headless (Windows has its shell
# built in, src/shell/win32).
#
# The module takes the program's own functions from the executable (one logger, one
# identity, one ShellBase), so the executable exports the symbols of its own namespace.
# pkg_check_modules looks again, at every configure, for a package it did not find: a
# build folder configured before GTK and WebKitGTK were installed finds them when it is
# configured again.

# QUOR_WINDOW (in the cache, where scripts/build reads it): whether this build has the
# window module.
if(WIN32)
  set(QUOR_WINDOW OFF CACHE INTERNAL "")
  return()
endif()

target_link_options(quorvel PRIVATE
  "LINKER:--dynamic-list=${CMAKE_SOURCE_DIR}/cmake/exported_symbols.list")
set_property(TARGET quorvel APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_SOURCE_DIR}/cmake/exported_symbols.list)

pkg_check_modules(GTK IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
if(NOT (GTK_FOUND AND WEBKIT_FOUND))
  set(QUOR_WINDOW OFF CACHE INTERNAL "")
  message(STATUS "GTK 3 or WebKitGTK 4.1 not found: this build runs headless only")
  return()
endif()

set(QUOR_WINDOW ON CACHE INTERNAL "")
file(GLOB _window_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
# navigation_rule.cpp and bus_address.cpp have no state; the program itself does not use them.
add_library(quorvel_window MODULE ${_window_srcs} ${CMAKE_SOURCE_DIR}/src/shell/navigation_rule.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/bus_address.cpp)
set_target_properties(quorvel_window PROPERTIES
  OUTPUT_NAME quorvel-window PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:quorvel>)
target_include_directories(quorvel_window PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quorvel_window PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
# Binds every symbol at load: one the executable lacks fails the load (and the program
# runs headless, saying why) instead of ending the process at its first call.
target_link_options(quorvel_window PRIVATE "LINKER:-z,now")
# The whole build makes it; scripts/build names it beside quorvel only for a windowed run.
