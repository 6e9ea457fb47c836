# What `cmake --install` puts on a desktop: the program, which plays from the
# player's own data folder (where the high-score file is written), the game's
# data files in its share folder, the launcher of earlier versions, a desktop
# entry, icons, AppStream metadata and the manual page. QV_DEBIAN_LAYOUT places
# the program and its data where Debian puts games (the package's layout).

# The game's files make the package `quorvane`; the server's (below) are a
# component of their own, the package `quorvane-server`.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME game)

# Folders made by installing are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

option(QV_DEBIAN_LAYOUT "Install into games/ and share/games/quorvane, as Debian lays out games" OFF)
if(QV_DEBIAN_LAYOUT)
  set(QV_BIN_DIR games)
  set(QV_SHARE_DIR share/games/quorvane)
else()
  set(QV_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(QV_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/quorvane)
endif()

# A stripped install (the package's) of the Debian layout also drops the
# compiler's notes from `program` in `dir`, as Debian's own packages do.
function(qv_strip_notes dir program component)
  if(QV_DEBIAN_LAYOUT)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()" COMPONENT ${component})
  endif()
endfunction()

install(TARGETS quorvane RUNTIME DESTINATION ${QV_BIN_DIR})
qv_strip_notes(${QV_BIN_DIR} quorvane game)
install(FILES ${CMAKE_BINARY_DIR}/qorvan.spr ${CMAKE_BINARY_DIR}/qorvan.scn
  DESTINATION ${QV_SHARE_DIR})

# The program finds the data relative to itself, so the prefix can move.
file(RELATIVE_PATH QV_DATA_FROM_BIN
  ${CMAKE_INSTALL_PREFIX}/${QV_BIN_DIR} ${CMAKE_INSTALL_PREFIX}/${QV_SHARE_DIR})
target_compile_definitions(qv_host PRIVATE QV_DATA_FROM_BIN="${QV_DATA_FROM_BIN}")
install(PROGRAMS ${CMAKE_SOURCE_DIR}/dist/quorvane-launch DESTINATION ${QV_BIN_DIR})

# The desktop entry starts the program by its absolute path, known only once
# the prefix is (`cmake --install --prefix` may change it): written when
# installing, then installed.
# Each prefix gets an entry of its own, so that two installs at once from one
# build never hand each other theirs.
install(CODE "
  set(QV_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${QV_BIN_DIR}/quorvane\")
  string(SHA1 qv_prefix_id \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(qv_entry \"${CMAKE_BINARY_DIR}/dist/entry-\${qv_prefix_id}/quorvane.desktop\")
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/quorvane.desktop.in\" \"\${qv_entry}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
    TYPE FILE FILES \"\${qv_entry}\")")
install(FILES ${CMAKE_SOURCE_DIR}/dist/org.quorvane.Quorvane.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icons, scaled from their pixel art by tools/qvicon.
if(QV_ICON_SIZES)
  foreach(size ${QV_ICON_SIZES})
    install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/quorvane.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  install(FILES ${CMAKE_SOURCE_DIR}/dist/quorvane.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
endif()

# The manual page, compressed as Debian wants it; the launcher's page is the
# same page.
find_program(QV_GZIP gzip REQUIRED)
set(QV_MAN ${CMAKE_BINARY_DIR}/dist/man)
add_custom_command(OUTPUT ${QV_MAN}/quorvane.6.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_MAN}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dist/quorvane.6 ${QV_MAN}/quorvane.6
  COMMAND ${QV_GZIP} -9nf ${QV_MAN}/quorvane.6
  COMMAND ${CMAKE_COMMAND} -E create_symlink quorvane.6.gz ${QV_MAN}/quorvane-launch.6.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/quorvane.6
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(qv_man ALL DEPENDS ${QV_MAN}/quorvane.6.gz)
install(FILES ${QV_MAN}/quorvane.6.gz ${QV_MAN}/quorvane-launch.6.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# Debian's documentation of a package: its copyright and its changelog.
if(QV_DEBIAN_LAYOUT)
  set(QV_DOC ${CMAKE_BINARY_DIR}/dist/doc)
  add_custom_command(OUTPUT ${QV_DOC}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_DOC}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dist/changelog ${QV_DOC}/changelog
    COMMAND ${QV_GZIP} -9nf ${QV_DOC}/changelog
    DEPENDS ${CMAKE_SOURCE_DIR}/dist/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(qv_doc ALL DEPENDS ${QV_DOC}/changelog.gz)
  install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${QV_DOC}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The world table's server as a service (the component `server`): the server
# and the verifier it starts for each run, in a folder of the server's own,
# the game's data files the runs are played with, the manual page and a
# systemd unit. In the Debian layout the server has its own copy of the data,
# so that its package needs nothing of the desktop's.
if(QV_SERVER)
  set(QV_VERIFY_DIR ${CMAKE_INSTALL_LIBEXECDIR}/quorvane-server)
  if(QV_DEBIAN_LAYOUT)
    set(QV_SERVER_DATA_DIR share/games/quorvane-server)
    install(FILES ${CMAKE_BINARY_DIR}/qorvan.spr ${CMAKE_BINARY_DIR}/qorvan.scn
      DESTINATION ${QV_SERVER_DATA_DIR} COMPONENT server)
  else()
    set(QV_SERVER_DATA_DIR ${QV_SHARE_DIR})
  endif()
  install(TARGETS quorvane-server RUNTIME DESTINATION ${QV_BIN_DIR} COMPONENT server)
  install(TARGETS quorvane-verify RUNTIME DESTINATION ${QV_VERIFY_DIR} COMPONENT server)
  qv_strip_notes(${QV_BIN_DIR} quorvane-server server)
  qv_strip_notes(${QV_VERIFY_DIR} quorvane-verify server)

  # The server finds both relative to itself, as the game finds its data.
  file(RELATIVE_PATH QV_SERVER_DATA_FROM_BIN
    ${CMAKE_INSTALL_PREFIX}/${QV_BIN_DIR} ${CMAKE_INSTALL_PREFIX}/${QV_SERVER_DATA_DIR})
  file(RELATIVE_PATH QV_VERIFY_FROM_BIN
    ${CMAKE_INSTALL_PREFIX}/${QV_BIN_DIR} ${CMAKE_INSTALL_PREFIX}/${QV_VERIFY_DIR})
  target_compile_definitions(qv_server PRIVATE QV_SERVER_DATA_FROM_BIN="${QV_SERVER_DATA_FROM_BIN}"
    QV_VERIFY_FROM_BIN="${QV_VERIFY_FROM_BIN}")

  add_custom_command(OUTPUT ${QV_MAN}/quorvane-server.6.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_MAN}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dist/quorvane-server.6 ${QV_MAN}/quorvane-server.6
    COMMAND ${QV_GZIP} -9nf ${QV_MAN}/quorvane-server.6
    DEPENDS ${CMAKE_SOURCE_DIR}/dist/quorvane-server.6
    COMMENT "Compressing the server's manual page"
    VERBATIM)
  add_custom_target(qv_server_man ALL DEPENDS ${QV_MAN}/quorvane-server.6.gz)
  install(FILES ${QV_MAN}/quorvane-server.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6
    COMPONENT server)

  # The unit starts the server by its absolute path, known once the prefix
  # is: written when installing, one for each prefix, as the desktop entry.
  # systemd reads units in the prefix's lib/systemd/system (/usr/lib, or
  # /usr/local/lib for a local install).
  install(CODE "
    set(QV_SERVER_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${QV_BIN_DIR}/quorvane-server\")
    string(SHA1 qv_prefix_id \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(qv_unit \"${CMAKE_BINARY_DIR}/dist/unit-\${qv_prefix_id}/quorvane-server.service\")
    configure_file(\"${CMAKE_SOURCE_DIR}/dist/server/quorvane-server.service.in\" \"\${qv_unit}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\"
      TYPE FILE FILES \"\${qv_unit}\")" COMPONENT server)

  if(QV_DEBIAN_LAYOUT)
    add_custom_command(OUTPUT ${QV_DOC}/server/changelog.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_DOC}/server
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dist/server/changelog
        ${QV_DOC}/server/changelog
      COMMAND ${QV_GZIP} -9nf ${QV_DOC}/server/changelog
      DEPENDS ${CMAKE_SOURCE_DIR}/dist/server/changelog
      COMMENT "Compressing the server's changelog"
      VERBATIM)
    add_custom_target(qv_server_doc ALL DEPENDS ${QV_DOC}/server/changelog.gz)
    install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${QV_DOC}/server/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane-server COMPONENT server)
  endif()
endif()
