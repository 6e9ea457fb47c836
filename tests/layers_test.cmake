# The layers' check on a copy of the tree: the tree as it is passes; wrong
# includes and calls planted at line 1 (of a new file where it is missing)
# are each refused by file and line.
# cmake -DQV_SRC=<src> -DQV_CHECK=<cmake/layers.cmake> -DQV_WORK=<scratch> -P layers_test.cmake

cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${QV_WORK})
file(MAKE_DIRECTORY ${QV_WORK})
file(COPY ${QV_SRC} DESTINATION ${QV_WORK})
set(copy ${QV_WORK}/src)

function(check out_rc out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DQV_SRC=${copy} -P ${QV_CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")

check(rc text)
if(NOT rc EQUAL 0)
  list(APPEND failures "the tree as it is was refused:\n${text}")
endif()

# Each plant: "file|line 1|the refusal expected" (an empty refusal: none);
# "{semicolon}" stands for a semicolon, which would split the list.
set(plants
  "src/pc/vga.cpp|#include <png.h>|src/pc/vga.cpp:1: <png.h> is not allowed in pc"
  "src/game/gfx/gfx.cpp|#include <chrono>|src/game/gfx/gfx.cpp:1: <chrono> is not allowed in game"
  "src/game/sound/opl.cpp|#include <iostream>|src/game/sound/opl.cpp:1: <iostream> is not allowed in game"
  "src/game/input/timer.cpp|#include <SDL2/SDL.h>|src/game/input/timer.cpp:1: <SDL2/SDL.h> is not allowed in game"
  "src/game/input/keyboard.cpp|#include \"machine.h\"|src/game/input/keyboard.cpp:1: \"machine.h\" is not allowed in game"
  "src/game/gfx/blit.cpp|#include \"../pc/vga.h\"|src/game/gfx/blit.cpp:1: \"../pc/vga.h\" is not allowed in game"
  "src/pc/pic.cpp|#include <unistd.h>|src/pc/pic.cpp:1: <unistd.h> is not allowed in pc"
  "src/pc/idle.cpp|#include <thread>|src/pc/idle.cpp:1: <thread> is not allowed in pc"
  "src/pc/font8x8.cpp|#include \"host/core/report.h\"|src/pc/font8x8.cpp:1: \"host/core/report.h\" is not allowed in pc"
  "src/host/core/wav.cpp|#include \"shell/shell.h\"|src/host/core/wav.cpp:1: \"shell/shell.h\" is not allowed in host"
  "src/pc/rtc.cpp|static const int fd = ::openat(0, \"x\", 0){semicolon}|src/pc/rtc.cpp:1: openat() is not allowed in pc"
  "src/pc/opl2.cpp|static void say() { std::fprintf(stderr, \"x\"){semicolon} }|src/pc/opl2.cpp:1: stderr is not allowed in pc"
  "src/pc/vga_palette.cpp|static auto& out = std::cerr{semicolon}|src/pc/vga_palette.cpp:1: std::cerr is not allowed in pc"
  "src/pc/bus.cpp|static int m() { return std::rename(\"a\", \"b\"){semicolon} }|src/pc/bus.cpp:1: rename() is not allowed in pc"
  "src/pc/bios.cpp|static int w() { return std::printf(\"x\"){semicolon} }|src/pc/bios.cpp:1: printf() is not allowed in pc"
  "src/pc/machine.cpp|static void e() { perror(\"x\"){semicolon} }|src/pc/machine.cpp:1: perror() is not allowed in pc"
  "src/pc/bios_keyboard.cpp|static int s() { return std::system(\"x\"){semicolon} }|src/pc/bios_keyboard.cpp:1: system() is not allowed in pc"
  # Inside the game and the PC, down the floors only.
  "src/game/gfx/font.cpp|#include \"shell/shell.h\"|src/game/gfx/font.cpp:1: \"shell/shell.h\" is not allowed in game/gfx: shell is not on a floor below"
  "src/game/sound/effects.cpp|#include \"input/keyboard.h\"|src/game/sound/effects.cpp:1: \"input/keyboard.h\" is not allowed in game/sound: input is not on a floor below"
  "src/pc/vga.h|#include \"machine.h\"|src/pc/vga.h:1: \"machine.h\" is not allowed in pc/vga: machine is not on a floor below"
  "src/pc/dma.cpp|#include \"pic.h\"|src/pc/dma.cpp:1: dma stands on no floor of pc (cmake/layers.cmake)"
  "src/game/game/warp.cpp|#include \"screens/story.h\"|"
  # What is no call of the system's: a member's name, a comment.
  "src/pc/kbc.cpp|template <class F> void f(F& d) { d.open(){semicolon} d->rename(1){semicolon} }  // open(stderr)|")

foreach(plant IN LISTS plants)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" _ "${plant}")
  set(body "")
  if(EXISTS ${copy}/../${CMAKE_MATCH_1})
    file(READ ${copy}/../${CMAKE_MATCH_1} body)
  endif()
  string(REPLACE "{semicolon}" ";" line "${CMAKE_MATCH_2}")
  file(WRITE ${copy}/../${CMAKE_MATCH_1} "${line}\n${body}")
endforeach()

check(rc text)
if(rc EQUAL 0)
  list(APPEND failures "the planted tree was let through")
endif()
foreach(plant IN LISTS plants)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" _ "${plant}")
  set(file ${CMAKE_MATCH_1})
  set(want "${CMAKE_MATCH_3}")
  if(want)
    string(FIND "${text}" "${want}\n" at)
    if(at EQUAL -1)
      list(APPEND failures "missing: ${want}")
    endif()
  else()
    string(FIND "${text}" "${file}:" at)
    if(NOT at EQUAL -1)
      list(APPEND failures "refused what is no offence in ${file}")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" why)
  message(FATAL_ERROR "${why}\n--- the check said:\n${text}")
endif()
file(REMOVE_RECURSE ${QV_WORK})
