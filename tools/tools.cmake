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

# The desktop icon at each size the hicolor theme asks for, from the pixel art
# that fits it, scaled by whole multiples: 16 and 32 are drawn at their size,
# 48 is the zeb itself, 64 is the window's icon and 128 and 256 are it doubled.
add_executable(qvicon tools/qvicon.cpp)
target_link_libraries(qvicon PRIVATE qv_tools)
set(QV_ICON_SIZES 16 32 48 64 128 256)
set(QV_ICON_16 ${CMAKE_SOURCE_DIR}/dist/icons/quorvane-16.png)
set(QV_ICON_32 ${CMAKE_SOURCE_DIR}/dist/icons/quorvane-32.png)
set(QV_ICON_48 ${CMAKE_SOURCE_DIR}/art/sprites/zeb0.png)
foreach(size 64 128 256)
  set(QV_ICON_${size} ${CMAKE_SOURCE_DIR}/dist/quorvane.png)
endforeach()
set(QV_ICONS)
foreach(size ${QV_ICON_SIZES})
  set(out ${CMAKE_BINARY_DIR}/icons/${size}x${size}/quorvane.png)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND qvicon ${QV_ICON_${size}} ${out} ${size}
    DEPENDS qvicon ${QV_ICON_${size}}
    COMMENT "Scaling the ${size}x${size} icon"
    VERBATIM)
  list(APPEND QV_ICONS ${out})
endforeach()
add_custom_target(qv_icons ALL DEPENDS ${QV_ICONS})

# The host options, from their one table, into the manual page and the README:
# `cmake --build build --target options_docs` after changing one.
add_executable(qvoptions tools/qvoptions.cpp)
target_link_libraries(qvoptions PRIVATE qv_host)
add_custom_target(options_docs
  COMMAND qvoptions ${CMAKE_SOURCE_DIR}
  DEPENDS qvoptions
  COMMENT "Writing the host options into the manual page and the README"
  VERBATIM)
