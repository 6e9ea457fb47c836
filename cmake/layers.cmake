# Holds the layers to their one direction (cmake -DQV_SRC=<src> -P layers.cmake):
#   src/game  its own headers, the PC's program interface ("dos.h") and the
#             standard headers that do no I/O and tell no time;
#   src/pc    its own headers, those standard headers, <cstdio> for formatting
#             and <cstdlib>; and no call to the operating system nor a write to
#             the process's streams: the outside is the host's;
#   src/host  the PC's, its own and any library's, never the game's;
#   src/server the headless host's, the PC's, its own and any library's but
#             SDL's, never the game's nor another host's.
# The composition root, src/main, may include anything. Inside the game and
# inside the PC every include points down their floors (QV_GAME_FLOORS,
# QV_PC_FLOORS): a room includes its own headers and those of rooms on lower
# floors, never of its own floor or above, so no include runs back up and
# none goes round a circle. Fails naming every offender as FILE:LINE.

cmake_minimum_required(VERSION 3.20)

if(NOT QV_SRC)
  message(FATAL_ERROR "layers.cmake: set QV_SRC to the source folder")
endif()
get_filename_component(QV_SRC ${QV_SRC} ABSOLUTE)

# The standard headers the game may use: no streams, files, clock, threads,
# locale, signals, environment or entropy.
set(QV_GAME_STD
  algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv cinttypes climits
  cmath compare concepts cstdarg cstddef cstdint cstring cwctype deque exception expected format
  functional initializer_list iterator limits list map memory memory_resource new numbers numeric
  optional queue ranges ratio scoped_allocator set source_location span stack stdexcept string
  string_view system_error tuple type_traits typeindex typeinfo unordered_map unordered_set utility
  valarray variant vector version)
set(QV_PC_STD ${QV_GAME_STD} cstdio cstdlib)

# What the PC may not call: the operating system's files, locks, signal
# masks and processes, and the process's own streams (named or not).
set(QV_OS_CALLS
  open openat creat fopen fdopen freopen rename renameat renameat2 unlink unlinkat remove flock
  fcntl fsync fdatasync sigprocmask pthread_sigmask printf vprintf puts putchar perror system popen
  tmpfile tmpnam)
list(JOIN QV_OS_CALLS "|" calls)
set(QV_CALL_RE "(^|[^A-Za-z0-9_.>:])(::|std::)?(${calls})[ \t]*\\(")
# A line that declares a function of such a name (the DOS runtime's own
# open) begins with its one-word type; `return open(...)` is still a call.
set(QV_DECL_RE "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]+(${calls})[ \t]*\\(")
set(QV_STREAM_RE "(^|[^A-Za-z0-9_:])(stderr|stdout|stdin|std::cerr|std::cout|std::clog|std::cin)([^A-Za-z0-9_]|$)")

# The floors, top first; the rooms of one floor, which never include each
# other, joined by commas. A game room is a folder of src/game; a PC room is
# a header and its sources (vga.h, vga.cpp, vga_palette.cpp), named by the
# file's stem up to its last underscore where the whole stem names none.
set(QV_GAME_FLOORS shell game screens assets gfx "sound,input,base")
set(QV_PC_FLOORS
  "entries,dosfile" machine "bios,dos_kernel" bios_keyboard kbc "pic,vga,opl2" "bus,board,rtc"
  "host,dos,idle,watch,keymap,font8x8")

# The floor of `room` in `floors` (0 the top), or -1 when it stands on none.
function(qv_floor floors room out)
  set(at 0)
  foreach(floor IN LISTS floors)
    string(REPLACE "," ";" rooms "${floor}")
    if(room IN_LIST rooms)
      set(${out} ${at} PARENT_SCOPE)
      return()
    endif()
    math(EXPR at "${at} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# The PC room of a file or an include: its stem, or the stem up to its last
# underscore when the whole stem names no room.
function(qv_pc_room path out)
  get_filename_component(stem ${path} NAME_WE)
  qv_floor("${QV_PC_FLOORS}" ${stem} at)
  if(at EQUAL -1 AND stem MATCHES "^(.+)_[^_]+$")
    set(stem ${CMAKE_MATCH_1})
  endif()
  set(${out} ${stem} PARENT_SCOPE)
endfunction()

set(QV_FAULTS "")

# `file`'s lines, numbered from 1 by their place in the list. Semicolons and
# brackets would split or join list items: they are masked.
function(qv_lines file out)
  file(READ ${file} text)
  string(REPLACE ";" "<%s>" text "${text}")
  string(REPLACE "[" "<%o>" text "${text}")
  string(REPLACE "]" "<%c>" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Records "rel:line: what is not allowed in layer".
macro(qv_refuse what)
  list(APPEND faults "${rel}:${n}: ${what} is not allowed in ${layer}")
endmacro()

function(qv_check_file file layer)
  file(RELATIVE_PATH rel ${QV_SRC} ${file})
  set(rel src/${rel})
  get_filename_component(dir ${file} DIRECTORY)
  qv_lines(${file} lines)
  set(faults "")
  # The file's room and floor, inside the game and the PC.
  set(room "")
  if(layer STREQUAL "game")
    file(RELATIVE_PATH inside ${QV_SRC}/game ${file})
    string(REGEX REPLACE "/.*" "" room ${inside})
    set(floors "${QV_GAME_FLOORS}")
  elseif(layer STREQUAL "pc")
    qv_pc_room(${file} room)
    set(floors "${QV_PC_FLOORS}")
  endif()
  if(room)
    qv_floor("${floors}" ${room} floor)
    if(floor EQUAL -1)
      list(APPEND faults "${rel}:1: ${room} stands on no floor of ${layer} (cmake/layers.cmake)")
      set(room "")
    endif()
  endif()
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      set(kind ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_2})
      if(kind STREQUAL "<")
        set(shown "<${path}>")
      else()
        set(shown "\"${path}\"")
      endif()
      set(ok TRUE)
      if(path MATCHES "\\.\\.")
        set(ok FALSE)  # no layer climbs out of its folders
      elseif(layer STREQUAL "game")
        if(kind STREQUAL "<")
          if(NOT path IN_LIST QV_GAME_STD)
            set(ok FALSE)
          endif()
        elseif(NOT path STREQUAL "dos.h" AND NOT EXISTS ${QV_SRC}/game/${path}
               AND NOT EXISTS ${dir}/${path})
          set(ok FALSE)
        endif()
      elseif(layer STREQUAL "pc")
        if(kind STREQUAL "<")
          if(NOT path IN_LIST QV_PC_STD)
            set(ok FALSE)
          endif()
        elseif(NOT EXISTS ${QV_SRC}/pc/${path} AND NOT EXISTS ${QV_SRC}/pc/program/${path}
               AND NOT EXISTS ${dir}/${path})
          set(ok FALSE)
        endif()
      elseif(layer STREQUAL "host")
        if(EXISTS ${QV_SRC}/game/${path} AND NOT EXISTS ${QV_SRC}/host/${path}
           AND NOT EXISTS ${QV_SRC}/pc/${path} AND NOT EXISTS ${QV_SRC}/pc/program/${path}
           AND NOT EXISTS ${dir}/${path})
          set(ok FALSE)  # a host never calls the game
        endif()
      elseif(layer STREQUAL "server")
        if(path MATCHES "^(SDL|SDL2/|emscripten|desktop/|web/)")
          set(ok FALSE)  # the server stands on the headless host only
        elseif(EXISTS ${QV_SRC}/game/${path} AND NOT EXISTS ${QV_SRC}/host/${path}
               AND NOT EXISTS ${QV_SRC}/pc/${path} AND NOT EXISTS ${dir}/${path})
          set(ok FALSE)  # nor does it call the game
        endif()
      endif()
      if(NOT ok)
        qv_refuse("${shown}")
      elseif(room AND kind STREQUAL "\"")
        # Down the floors only: the room the include names, when it names one.
        set(to "")
        if(layer STREQUAL "game" AND path MATCHES "^([^/]+)/" AND EXISTS ${QV_SRC}/game/${path})
          set(to ${CMAKE_MATCH_1})
        elseif(layer STREQUAL "pc")
          qv_pc_room(${path} to)
        endif()
        if(to AND NOT to STREQUAL room)
          qv_floor("${floors}" ${to} below)
          if(below EQUAL -1)
            list(APPEND faults "${rel}:${n}: ${shown} is on no floor of ${layer} (cmake/layers.cmake)")
          elseif(NOT below GREATER floor)
            list(APPEND faults
              "${rel}:${n}: ${shown} is not allowed in ${layer}/${room}: ${to} is not on a floor below")
          endif()
        endif()
      endif()
    elseif(layer STREQUAL "pc")
      string(REGEX REPLACE "//.*" "" code "${line}")
      if(code MATCHES "${QV_CALL_RE}")
        set(call ${CMAKE_MATCH_3})
        if(NOT code MATCHES "${QV_DECL_RE}" OR CMAKE_MATCH_1 MATCHES "^(return|else|do|case|throw)$")
          qv_refuse("${call}()")
        endif()
      endif()
      if(code MATCHES "${QV_STREAM_RE}")
        qv_refuse("${CMAKE_MATCH_2}")
      endif()
    endif()
  endforeach()
  set(QV_FAULTS ${QV_FAULTS} ${faults} PARENT_SCOPE)
endfunction()

foreach(layer game pc host server)
  file(GLOB_RECURSE sources ${QV_SRC}/${layer}/*.cpp ${QV_SRC}/${layer}/*.h)
  list(SORT sources)
  foreach(f IN LISTS sources)
    qv_check_file(${f} ${layer})
  endforeach()
endforeach()

if(QV_FAULTS)
  list(JOIN QV_FAULTS "\n" text)
  message("${text}")
  message(FATAL_ERROR "An include or a call crosses the layers or their floors the wrong way (cmake/layers.cmake)")
endif()
