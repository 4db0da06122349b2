# The tests of the Windows build, run under Wine (the toolchain names it as the emulator).
# Left out, by build: the keyring tests of the Secret Service and the Linux shell; the
# tests that need the fake model and speech services (their servers are written against
# POSIX sockets); the tests of POSIX permission bits, signals and
# fork (workspace crash, update relaunch) and the store test that reads times with
# strptime; their Windows counterparts live in windows/.

set(QUOR_WINDOWS_UNIT cors export_text json keychain llm_settings router service_config text
                      tts_config tts_settings)
set(QUOR_WINDOWS_INTEGRATION export_routes http_server static_and_dispatch workspace_routes
                             workspace_version_routes workspace_snapshots update_manifest
                             update_version transport_failures)
set(QUOR_WINDOWS_E2E headless_host workspace_restart)

add_library(quor_test_support STATIC support/test_support.cpp support/raw_http.cpp
                                     support/faulty_upstream.cpp support/child_process_windows.cpp
                                     fakes/update_feed.cpp)
target_include_directories(quor_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                                                    ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quor_test_support PUBLIC quor_desktop GTest::gtest Boost::headers)

# Wine sees the build machine's root as drive Z:.
set(_program "Z:$<TARGET_FILE:quorvel>")

function(quor_windows_tests name dir)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/)
  list(TRANSFORM ARGN APPEND _test.cpp)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quor_test_support GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE QUOR_BINARY="${_program}"
                                             QUOR_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} quorvel)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300)
endfunction()

quor_windows_tests(unit_tests unit ${QUOR_WINDOWS_UNIT})
quor_windows_tests(integration_tests integration ${QUOR_WINDOWS_INTEGRATION})
quor_windows_tests(e2e_tests e2e ${QUOR_WINDOWS_E2E})
file(GLOB _windows CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*_test.cpp)
list(TRANSFORM _windows REPLACE ".*/([^/]+)_test\\.cpp$" "\\1")
quor_windows_tests(windows_tests windows ${_windows})

# The program with its update feed and key from the environment, for the relaunch test.
add_executable(quorvel_update_test_app ${CMAKE_SOURCE_DIR}/src/main.cpp
                                       helpers/update_settings_from_env.cpp)
target_link_libraries(quorvel_update_test_app PRIVATE quor_desktop)
add_dependencies(windows_tests quorvel_update_test_app)
target_compile_definitions(windows_tests PRIVATE
  QUOR_UPDATE_TEST_APP="Z:$<TARGET_FILE:quorvel_update_test_app>")

# The desktop under Wine on an Xvfb screen: the window shell, the dialog, a second start,
# the fallback without Edge and the installer. Skipped (77) when Xvfb cannot start.
add_executable(desktop_probe helpers/desktop_probe_windows.cpp)
target_link_options(desktop_probe PRIVATE -municode)
add_dependencies(desktop_probe quorvel)
# The session-end test stands the probe in for Edge; the console test runs quorvel.com.
add_dependencies(windows_tests desktop_probe quorvel_console)
target_compile_definitions(windows_tests PRIVATE
  QUOR_DESKTOP_PROBE="Z:$<TARGET_FILE:desktop_probe>"
  QUOR_CONSOLE_COMPANION="Z:$<TARGET_FILE:quorvel_console>")
add_test(NAME WindowsDesktopUnderWine
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/desktop_test.sh
                 $<TARGET_FILE:quorvel> $<TARGET_FILE:desktop_probe> ${CMAKE_BINARY_DIR})
set_tests_properties(WindowsDesktopUnderWine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
