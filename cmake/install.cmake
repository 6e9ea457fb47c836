# What `cmake --install` puts on a desktop: the game's data files beside its
# share folder, a launcher that plays from the player's own data folder (where
# the high-score file is written), a desktop entry and an icon.

set(QV_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/quorvane)

install(FILES ${CMAKE_BINARY_DIR}/qorvan.spr ${CMAKE_BINARY_DIR}/qorvan.scn
  DESTINATION ${QV_SHARE_DIR})

# The launcher finds the data relative to itself, so the prefix can move.
file(RELATIVE_PATH QV_DATA_FROM_BIN
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${QV_SHARE_DIR})
configure_file(${CMAKE_SOURCE_DIR}/dist/quorvane-launch.in
  ${CMAKE_BINARY_DIR}/dist/quorvane-launch @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/dist/quorvane-launch DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/dist/quorvane.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/dist/quorvane.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
