# Holds the layers to their one direction (cmake -DQV_SRC=<src> -P layers.cmake):
#   src/game  may include its own headers, the PC's program interface
#             ("dos.h") and the C++ standard library, nothing else;
#   src/pc    its own headers and the system's, never a host's, SDL or the game's;
#   src/host  the PC's, its own and any library's, never the game's.
# The composition root, src/main, may include anything. Fails with each
# offending line named.

cmake_minimum_required(VERSION 3.20)

if(NOT QV_SRC)
  message(FATAL_ERROR "layers.cmake: set QV_SRC to the source folder")
endif()

# The C++ standard library, with the C headers it carries.
set(QV_STD_HEADERS
  algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
  climits clocale cmath compare concepts cstdarg cstddef cstdint cstdio cstdlib cstring ctime
  cwchar cwctype deque exception functional initializer_list iomanip ios iosfwd iostream
  istream iterator limits list map memory new numeric optional ostream queue random ranges
  ratio set span sstream stack stdexcept string string_view system_error tuple type_traits
  typeinfo unordered_map unordered_set utility variant vector version)

set(QV_FAULTS "")

# Appends "file:line: text (why)" for each include of `file` that `rule` refuses.
function(qv_check_file file layer)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  get_filename_component(dir ${file} DIRECTORY)
  set(faults "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    set(why "")
    if(layer STREQUAL "game")
      if(kind STREQUAL "<")
        if(NOT path IN_LIST QV_STD_HEADERS)
          set(why "the game includes only the standard library, its own headers and dos.h")
        endif()
      elseif(NOT path STREQUAL "dos.h" AND NOT EXISTS ${QV_SRC}/game/${path}
             AND NOT EXISTS ${dir}/${path})
        set(why "not a game header nor the PC's program interface")
      elseif(path MATCHES "\\.\\.")
        set(why "a game include may not climb out of its folder")
      endif()
    elseif(layer STREQUAL "pc")
      if(path MATCHES "^(SDL|SDL2/|emscripten)" OR path MATCHES "\\.\\.")
        set(why "the PC reaches the outside only through its host interface")
      elseif(kind STREQUAL "\"" AND NOT EXISTS ${QV_SRC}/pc/${path}
             AND NOT EXISTS ${QV_SRC}/pc/program/${path} AND NOT EXISTS ${dir}/${path})
        set(why "not a header of the PC")
      endif()
    elseif(layer STREQUAL "host")
      if(kind STREQUAL "\"" AND (path MATCHES "\\.\\." OR EXISTS ${QV_SRC}/game/${path})
         AND NOT EXISTS ${QV_SRC}/host/${path} AND NOT EXISTS ${QV_SRC}/pc/${path}
         AND NOT EXISTS ${dir}/${path})
        set(why "a host never calls the game")
      elseif(kind STREQUAL "\"" AND path MATCHES "\\.\\.")
        set(why "a host include may not climb out of its folder")
      endif()
    endif()
    if(why)
      file(RELATIVE_PATH rel ${QV_SRC}/.. ${file})
      if(kind STREQUAL "<")
        set(path "${path}>")
      else()
        set(path "${path}\"")
      endif()
      list(APPEND faults "${rel}: #include ${kind}${path} (${why})")
    endif()
  endforeach()
  set(QV_FAULTS ${QV_FAULTS} ${faults} PARENT_SCOPE)
endfunction()

foreach(layer game pc host)
  file(GLOB_RECURSE sources ${QV_SRC}/${layer}/*.cpp ${QV_SRC}/${layer}/*.h)
  foreach(f IN LISTS sources)
    qv_check_file(${f} ${layer})
  endforeach()
endforeach()

if(QV_FAULTS)
  list(JOIN QV_FAULTS "\n  " text)
  message(FATAL_ERROR "An include crosses the layers the wrong way:\n  ${text}")
endif()
