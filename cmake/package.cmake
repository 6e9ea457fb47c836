# `make package`: the Debian packages of what cmake/install.cmake installs,
# best built with QV_DEBIAN_LAYOUT on and the prefix /usr (the Makefile's
# package target does): `quorvane`, the game (the component `game`), and with
# the server built `quorvane-server`, the world table as a service (the
# component `server`). Their dependencies are read off the libraries their
# programs link.

set(QV_MAINTAINER "Quorvane developers <developers@quorvane.org>"
  CACHE STRING "The Debian package's maintainer")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvane)
# Each package has a summary of its own, the first line of its description
# (the generator would put one summary before each).
set(QV_GAME_SUMMARY "arcade game: harpoon the balloons before their bombs land")
set(QV_GAME_DESCRIPTION
  "Quorvane is a single-player arcade game of the DOS era, rebuilt as a native
program. You steer a harpoon gun along the bottom of the screen and fire
upwards at a row of hot-air balloons, which march sideways, step down at each
edge and drop bombs whenever one of them passes over the gun. Waves climb a
ladder of 36 rungs; the ten best scores are kept per player.

The game runs on a small emulated PC (VGA, OPL2 sound card) in a window, in
fullscreen or headless.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quorvane.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_GAME_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_GAME_DESCRIPTION "${QV_GAME_SUMMARY}\n${QV_GAME_DESCRIPTION}")
if(QV_SERVER)
  list(APPEND CPACK_COMPONENTS_ALL server)
  set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quorvane-server)
  set(CPACK_DEBIAN_SERVER_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_SERVER_DESCRIPTION "world high-score table server of the game Quorvane
quorvane-server keeps a table of the best Quorvane campaigns of everyone who
sends one, over HTTP. It trusts no score it is told: each run sent is a
replay, which the server plays headless on the same emulated PC and game,
each in a verifier process of its own under limits, before it stores the
score the game produced. The table is kept in SQLite or PostgreSQL.

The package runs it as a systemd service (quorvane-server.service) on
127.0.0.1:8080, its table in /var/lib/quorvane-server; the service is not
enabled on install.")
  set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/dist/server/postinst
    ${CMAKE_SOURCE_DIR}/dist/server/prerm ${CMAKE_SOURCE_DIR}/dist/server/postrm)
  set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
