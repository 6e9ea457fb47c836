# The browser build (emcmake cmake -S . -B build-web -DQV_WEB=ON): the same
# game and PC under the web host, as a static site in ${CMAKE_BINARY_DIR}/site.
# Nuked OPL (from adplug), zlib and libpng come from Debian's source packages,
# fetched by tools/web_sources.sh; the data files from a native build's packer.

if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "QV_WEB wants Emscripten's toolchain: emcmake cmake ... -DQV_WEB=ON")
endif()
set(QV_NATIVE_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH "A native build with qvpack")
set(QV_WEB_SOURCES "${CMAKE_BINARY_DIR}/src" CACHE PATH "Where the Debian sources are unpacked")

execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/web_sources.sh ${CMAKE_BINARY_DIR}
                RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "tools/web_sources.sh could not fetch the Debian sources")
endif()
file(GLOB ADPLUG_DIR LIST_DIRECTORIES true ${QV_WEB_SOURCES}/adplug-*)
file(GLOB ZLIB_DIR LIST_DIRECTORIES true ${QV_WEB_SOURCES}/zlib-*)
file(GLOB PNG_DIR LIST_DIRECTORIES true ${QV_WEB_SOURCES}/libpng1.6-*)

# C++ exceptions carry the program's exit out of its own frames, through
# waits that Asyncify unwinds and rewinds.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# Third-party C, as Debian ships it; their own warnings are theirs.
enable_language(C)
configure_file(${ADPLUG_DIR}/src/nukedopl.h ${CMAKE_BINARY_DIR}/include/adplug/nukedopl.h COPYONLY)
add_library(web_nukedopl STATIC ${ADPLUG_DIR}/src/nukedopl.c)
target_include_directories(web_nukedopl PUBLIC ${CMAKE_BINARY_DIR}/include)
target_compile_options(web_nukedopl PRIVATE -w)
add_library(web_z STATIC
  ${ZLIB_DIR}/adler32.c ${ZLIB_DIR}/crc32.c ${ZLIB_DIR}/deflate.c ${ZLIB_DIR}/inffast.c
  ${ZLIB_DIR}/inflate.c ${ZLIB_DIR}/inftrees.c ${ZLIB_DIR}/trees.c ${ZLIB_DIR}/zutil.c)
target_include_directories(web_z PUBLIC ${ZLIB_DIR})
target_compile_options(web_z PRIVATE -w -DHAVE_UNISTD_H)
configure_file(${PNG_DIR}/scripts/pnglibconf.h.prebuilt ${CMAKE_BINARY_DIR}/include/pnglibconf.h
               COPYONLY)
set(PNG_C png pngerror pngget pngmem pngread pngrio pngrtran pngrutil pngset pngtrans pngwio
          pngwrite pngwtran pngwutil)
list(TRANSFORM PNG_C PREPEND ${PNG_DIR}/)
list(TRANSFORM PNG_C APPEND .c)
add_library(web_png STATIC ${PNG_C})
target_include_directories(web_png PUBLIC ${PNG_DIR} ${CMAKE_BINARY_DIR}/include)
target_compile_options(web_png PRIVATE -w)
target_link_libraries(web_png PUBLIC web_z)

add_compile_options(${QV_WARNINGS})

include(${CMAKE_SOURCE_DIR}/cmake/layer_targets.cmake)
file(GLOB HOST_SOURCES CONFIGURE_DEPENDS src/host/core/*.cpp src/host/headless/*.cpp
     src/host/web/*.cpp)
# The desktop's settings file and its --version text have no place in a page.
list(REMOVE_ITEM HOST_SOURCES ${CMAKE_SOURCE_DIR}/src/host/core/settings.cpp
     ${CMAKE_SOURCE_DIR}/src/host/core/version.cpp)
add_library(qv_host STATIC ${HOST_SOURCES})
target_include_directories(qv_host PUBLIC src/host)
target_link_libraries(qv_host PUBLIC qv_pc web_png web_nukedopl)
target_compile_definitions(qv_host PRIVATE QV_VERSION="${PROJECT_VERSION}")

qv_check_layers()

# The data files, packed by the native build's packer.
set(QV_DATA ${CMAKE_BINARY_DIR}/data)
file(GLOB QV_ART_PNGS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/art/sprites/*.png ${CMAKE_SOURCE_DIR}/art/screens/*.png)
add_custom_command(
  OUTPUT ${QV_DATA}/qorvan.spr ${QV_DATA}/qorvan.scn
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_DATA}
  COMMAND ${QV_NATIVE_BUILD}/qvpack ${CMAKE_SOURCE_DIR}/art ${QV_DATA}
  DEPENDS ${QV_ART_PNGS}
  COMMENT "Packing art/ with the native qvpack"
  VERBATIM)

# The page: the program, its loader, the data files and the page's own files.
set(QV_SITE ${CMAKE_BINARY_DIR}/site)
add_executable(quorvane src/main/web_main.cpp)
target_link_libraries(quorvane PRIVATE qv_game qv_host)
set_target_properties(quorvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_SITE} SUFFIX ".js")
# Asyncify instruments every function that may reach a sleep, and counts an
# indirect call or a JS exception trampoline as one; the sound's renderer,
# which the page calls while the program sleeps and which never sleeps
# itself, runs uninstrumented.
target_link_options(quorvane PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  "-sASYNCIFY_REMOVE=['host::OplRenderer::*','host::AudioSync::*','qv_audio_render','OPL3_*']"
  -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  -sEXIT_RUNTIME=0 -sINVOKE_RUN=1
  "-sEXPORTED_RUNTIME_METHODS=['ccall','FS']" "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']"
  --preload-file ${QV_DATA}@/qv)
set_property(TARGET quorvane APPEND PROPERTY LINK_DEPENDS
             ${QV_DATA}/qorvan.spr ${QV_DATA}/qorvan.scn)
add_custom_target(qv_web_data DEPENDS ${QV_DATA}/qorvan.spr ${QV_DATA}/qorvan.scn)
add_dependencies(quorvane qv_web_data)
# The installed page's icons, from the desktop's, and its favicon.
set(QV_ICONS ${QV_SITE}/icon-192.png ${QV_SITE}/icon-512.png)
add_custom_command(
  OUTPUT ${QV_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_SITE}
  COMMAND node ${CMAKE_SOURCE_DIR}/cmake/web_icons.js ${CMAKE_SOURCE_DIR}/dist/quorvane.png
          ${QV_SITE} 192 512
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/quorvane.png ${CMAKE_SOURCE_DIR}/cmake/web_icons.js
  COMMENT "Scaling the page's icons"
  VERBATIM)
file(GLOB QV_PAGE CONFIGURE_DEPENDS src/host/web/page/*)
add_custom_target(qv_page ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QV_PAGE} ${QV_SITE}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/dist/icons/quorvane-32.png
          ${QV_SITE}/favicon.png
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/dist/quorvane.png
          ${QV_SITE}/icon-64.png
  DEPENDS ${QV_PAGE} ${QV_ICONS} quorvane
  COMMENT "Copying the page into site/"
  VERBATIM)
