# `make package`: a Debian package of what cmake/install.cmake installs, best
# built with QV_DEBIAN_LAYOUT on and the prefix /usr (the Makefile's package
# target does). Its dependencies are read off the libraries the program links.

set(QV_MAINTAINER "Quorvane developers <developers@quorvane.org>"
  CACHE STRING "The Debian package's maintainer")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade game: harpoon the balloons before their bombs land")
set(CPACK_PACKAGE_DESCRIPTION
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
include(CPack)
