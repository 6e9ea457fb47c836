# libFuzzer targets for the readers of the data files, of the headless
# script and of the runs the server is sent (fuzz/*_fuzz.cpp), built with
# clang++ only:
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQV_FUZZ=ON -DQV_SDL=OFF
# Everything in such a build is compiled with coverage for the fuzzer and with
# AddressSanitizer and UndefinedBehaviorSanitizer; fuzz/run.sh runs them.

option(QV_FUZZ "Build the libFuzzer targets (needs clang++)" OFF)

if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang++: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(QV_FUZZ_SAN -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

  # The targets defined so far: instrument them all, so that whatever the
  # fuzzers link, and any other program of this build, is checked alike.
  get_property(qv_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${qv_targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
      target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link ${QV_FUZZ_SAN})
    endif()
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${t} PRIVATE ${QV_FUZZ_SAN})
    endif()
  endforeach()

  file(GLOB QV_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  set(QV_FUZZ_TARGETS "")
  foreach(src ${QV_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} ${CMAKE_SOURCE_DIR}/fuzz/fuzz.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${QV_FUZZ_SAN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${QV_FUZZ_SAN})
    target_link_libraries(${name} PRIVATE qv_game qv_host)
    if(name MATCHES "^submission_")
      target_link_libraries(${name} PRIVATE qv_server)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    list(APPEND QV_FUZZ_TARGETS ${name})
  endforeach()
  # The fuzzers and the data files that seed their corpora.
  add_custom_target(fuzzers DEPENDS ${QV_FUZZ_TARGETS} qv_data)
endif()
