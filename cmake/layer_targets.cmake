# The game and the PC, the same in every build, and the check of the layers'
# includes. Three layers, each with its own include root, one direction: the
# game sees only the PC's program interface; the PC sees nothing outside
# itself; a host sees the PC and its own headers (cmake/layers.cmake checks
# every include). A build adds its hosts (qv_host) and calls
# qv_check_layers() once they are defined.

add_library(qv_pc_program INTERFACE)
target_include_directories(qv_pc_program INTERFACE ${CMAKE_SOURCE_DIR}/src/pc/program)

# The emulated PC.
file(GLOB_RECURSE PC_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/pc/*.cpp)
add_library(qv_pc STATIC ${PC_SOURCES})
target_include_directories(qv_pc PUBLIC ${CMAKE_SOURCE_DIR}/src/pc)
target_link_libraries(qv_pc PUBLIC qv_pc_program)

# The DOS program. Its symbols from the PC are resolved where the program is
# linked with a PC, by the composition root.
file(GLOB_RECURSE GAME_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/game/*.cpp)
add_library(qv_game STATIC ${GAME_SOURCES})
target_include_directories(qv_game PUBLIC ${CMAKE_SOURCE_DIR}/src/game)
target_link_libraries(qv_game PUBLIC qv_pc_program)

# The layers' includes, checked before anything of theirs is compiled.
function(qv_check_layers)
  add_custom_target(qv_layers ALL
    COMMAND ${CMAKE_COMMAND} -DQV_SRC=${CMAKE_SOURCE_DIR}/src -P ${CMAKE_SOURCE_DIR}/cmake/layers.cmake
    COMMENT "Checking the layers' includes"
    VERBATIM)
  foreach(t qv_pc qv_game qv_host)
    add_dependencies(${t} qv_layers)
  endforeach()
  if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
    # The check itself, on a copy of the tree with wrong includes and calls planted.
    add_test(NAME Layers.RefusesEachWrongIncludeAndCallByFileAndLine
      COMMAND ${CMAKE_COMMAND} -DQV_SRC=${CMAKE_SOURCE_DIR}/src
              -DQV_CHECK=${CMAKE_SOURCE_DIR}/cmake/layers.cmake
              -DQV_WORK=${CMAKE_BINARY_DIR}/layers_test -P ${CMAKE_SOURCE_DIR}/tests/layers_test.cmake)
    set_tests_properties(Layers.RefusesEachWrongIncludeAndCallByFileAndLine PROPERTIES LABELS fast)
  endif()
endfunction()
