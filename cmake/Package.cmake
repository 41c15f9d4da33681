# The Debian package (make package, or cpack -G DEB in a build directory):
# everything the install rules put under the prefix, installed under /usr.
# Needs the install rules (cmake/Install.cmake) included before it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skedo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "skedo")
set(CPACK_PACKAGE_CONTACT "skedo maintainers <skedo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal scheduler of timed events")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "skedo runs programs at the minutes that match each event's time pattern
(years, months, days of the month or week, hours, minutes). It has three
programs: skedoba, the background agent, run as a systemd user service;
skedoua, the desktop program; and skedo, the command-line client.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# dpkg-shlibdeps finds the packages that hold the libraries the programs link,
# each with the lowest version they need: Debian's Qt 6 runtime (libqt6core6,
# libqt6gui6, libqt6widgets6) for the desktop program, and the C and C++ runtime.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The agent loads libcurl (libcurl.so.4) at its first ping instead of linking
# it, so dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "logrotate")
# The user unit counts the wall clock of the user's zone (skedoba /CLOCK=LOCAL),
# whose rules come from the system's zone database.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tzdata")

include(CPack)
