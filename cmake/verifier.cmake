# quorvane-verify, the program the server starts for every run it is sent:
# its speed is the time a run takes to prove, start-up included. It gets its
# own build of the code it runs (the game, the PC, the host core and the
# headless host): -O3 with link-time optimisation, so that the PC's entries
# are inlined into the game's loops, and the C++ runtime linked in, so that
# no libstdc++ is loaded and relocated at each start. The other programs
# keep the build's own flags and libraries. Debug, sanitizer and fuzz builds
# link the verifier from those libraries too.
# Expects VERIFY_SOURCES and the libraries qv_pc, qv_game, qv_host.

option(QV_FAST_VERIFIER "Build quorvane-verify from its own optimised copy of the code it runs" ON)

if(QV_FAST_VERIFIER AND NOT QV_SANITIZE AND NOT QV_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT QV_VERIFIER_LTO OUTPUT qv_ipo_why LANGUAGES CXX)
  if(NOT QV_VERIFIER_LTO)
    message(STATUS "quorvane-verify: no link-time optimisation here (${qv_ipo_why})")
  endif()
  set(QV_VERIFIER_FLAGS -O3)
  # GCC 12's false -Wrestrict at -O3 (see the Release flags above).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND QV_VERIFIER_FLAGS -Wno-restrict)
  endif()

  # A copy of library `from` as `name`: the same sources and definitions,
  # the verifier's flags; the include folders are given by the caller, as
  # the layers have them.
  function(qv_verifier_library name from)
    get_target_property(sources ${from} SOURCES)
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${sources})
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:${from},COMPILE_DEFINITIONS>)
    target_compile_options(${name} PRIVATE ${QV_VERIFIER_FLAGS})
    set_property(TARGET ${name} PROPERTY INTERPROCEDURAL_OPTIMIZATION ${QV_VERIFIER_LTO})
    add_dependencies(${name} qv_layers)
  endfunction()

  qv_verifier_library(qv_verifier_pc qv_pc)
  target_include_directories(qv_verifier_pc PUBLIC ${CMAKE_SOURCE_DIR}/src/pc)
  target_link_libraries(qv_verifier_pc PUBLIC qv_pc_program)
  qv_verifier_library(qv_verifier_game qv_game)
  target_include_directories(qv_verifier_game PUBLIC ${CMAKE_SOURCE_DIR}/src/game)
  target_link_libraries(qv_verifier_game PUBLIC qv_pc_program)
  qv_verifier_library(qv_verifier_host qv_host)
  target_include_directories(qv_verifier_host PUBLIC ${CMAKE_SOURCE_DIR}/src/host)
  target_link_libraries(qv_verifier_host PUBLIC qv_verifier_pc PkgConfig::PNG PkgConfig::ADPLUG
    PkgConfig::INIH)
  qv_verifier_library(qv_verifier_child qv_verify)
  target_include_directories(qv_verifier_child PUBLIC ${CMAKE_SOURCE_DIR}/src/server)
  target_link_libraries(qv_verifier_child PUBLIC qv_verifier_host nlohmann_json::nlohmann_json)

  target_link_libraries(quorvane-verify PRIVATE qv_verifier_game qv_verifier_child)
  target_compile_options(quorvane-verify PRIVATE ${QV_VERIFIER_FLAGS})
  set_property(TARGET quorvane-verify PROPERTY INTERPROCEDURAL_OPTIMIZATION ${QV_VERIFIER_LTO})
  # The link is where the optimiser sees the whole program: the same -O.
  target_link_options(quorvane-verify PRIVATE ${QV_VERIFIER_FLAGS} -static-libstdc++ -static-libgcc)
else()
  target_link_libraries(quorvane-verify PRIVATE qv_game qv_verify)
endif()
