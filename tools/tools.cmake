# Converters between the art folder (indexed PNG files) and the game's data
# files, and the data files themselves, written next to the binary.

add_library(qv_tools STATIC tools/pngio.cpp tools/datafile.cpp)
target_include_directories(qv_tools PUBLIC tools src/game)
# The hosts' File: the one way the tools hold a file too.
target_include_directories(qv_tools PRIVATE src/host)
target_link_libraries(qv_tools PUBLIC PkgConfig::PNG)

add_executable(qvpack tools/qvpack.cpp)
target_link_libraries(qvpack PRIVATE qv_tools)
add_executable(qvunpack tools/qvunpack.cpp)
target_link_libraries(qvunpack PRIVATE qv_tools)

# The generator that first drew the art; run by hand, not by the build.
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/artgen.cpp)
  add_executable(artgen EXCLUDE_FROM_ALL tools/artgen.cpp)
  target_link_libraries(artgen PRIVATE qv_tools)
endif()

file(GLOB QV_ART_PNGS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/art/sprites/*.png ${CMAKE_SOURCE_DIR}/art/screens/*.png)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/qorvan.spr ${CMAKE_BINARY_DIR}/qorvan.scn
  COMMAND qvpack ${CMAKE_SOURCE_DIR}/art ${CMAKE_BINARY_DIR}
  DEPENDS qvpack ${QV_ART_PNGS}
  COMMENT "Packing art/ into qorvan.spr and qorvan.scn"
  VERBATIM)
add_custom_target(qv_data ALL
  DEPENDS ${CMAKE_BINARY_DIR}/qorvan.spr ${CMAKE_BINARY_DIR}/qorvan.scn)
