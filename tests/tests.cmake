# The test programs: one for each tests/*_test.cpp, over the test support.
# Each test is labelled by what it needs, read off its source: `window` for
# those that start an X server of their own, `fast` for the others (make
# check runs those). The desktop host's tests (sdl_*, or any that include SDL
# or the desktop's headers) are built only with that host.

find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB TEST_SOURCES CONFIGURE_DEPENDS tests/*_test.cpp)
file(GLOB TEST_SUPPORT CONFIGURE_DEPENDS tests/support/*.cpp)
if(QV_SDL)
  # What the window tests drive the desktop host with.
  file(GLOB TEST_SUPPORT_DESKTOP CONFIGURE_DEPENDS tests/support/desktop/*.cpp)
  list(APPEND TEST_SUPPORT ${TEST_SUPPORT_DESKTOP})
endif()
add_library(qv_testsupport STATIC ${TEST_SUPPORT})
target_link_libraries(qv_testsupport PUBLIC qv_game qv_host GTest::gtest)
if(QV_SDL)
  target_link_libraries(qv_testsupport PUBLIC qv_host_sdl)
endif()
target_include_directories(qv_testsupport PUBLIC tests)
target_compile_definitions(qv_testsupport PUBLIC
  QV_BUILD_DIR="${CMAKE_BINARY_DIR}" QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
if(QV_SANITIZE)
  # The programs under test run sanitized: slower, and with a shadow memory.
  target_compile_definitions(qv_testsupport PUBLIC QV_SANITIZED=1)
endif()
foreach(src ${TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  file(READ ${src} text)
  if(NOT QV_SDL AND (name MATCHES "^sdl_" OR text MATCHES "#include [<\"](SDL\\.h|desktop/)"))
    continue()
  endif()
  if(name MATCHES "^server_" AND NOT TARGET qv_server)
    continue()
  endif()
  if(text MATCHES "support/desktop/x_display\\.h")
    set(labels window)
  else()
    set(labels fast)
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE qv_testsupport GTest::gtest_main)
  if(QV_SDL)
    target_link_libraries(${name} PRIVATE qv_host_sdl)
  endif()
  # The tests read the packed data files, some of them already when their
  # cases are listed at build time.
  if(TARGET qv_data)
    add_dependencies(${name} qv_data)
  endif()
  if(TARGET qv_tools AND name MATCHES "^tools_")
    target_link_libraries(${name} PRIVATE qv_tools)
    add_dependencies(${name} qvpack qvunpack)
  endif()
  if(name MATCHES "^server_")
    target_link_libraries(${name} PRIVATE qv_server qv_host_world)
    add_dependencies(${name} quorvane-server quorvane)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS ${labels}
               SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    DISCOVERY_TIMEOUT 60)
endforeach()

# Each suite named as its file.
add_test(NAME TestSuites.NamedAsTheirFiles
  COMMAND ${CMAKE_COMMAND} -DQV_TESTS=${CMAKE_SOURCE_DIR}/tests -P ${CMAKE_SOURCE_DIR}/tests/suites_test.cmake)
set_tests_properties(TestSuites.NamedAsTheirFiles PROPERTIES LABELS fast)
