# The Debian package of an installation (`cpack -G DEB`, see
# scripts/package.sh): everything the install rules put under the prefix,
# with the run-time dependencies worked out by dpkg-shlibdeps from the
# libraries the programs link.
set(TARNVIK_PACKAGE_MAINTAINER "Lornby <support@lornby.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME tarnvik)
set(CPACK_PACKAGE_VENDOR "Lornby")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Register of service requests for small service organisations")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnvik keeps the service requests of a small service organisation, their events, \
reference lists and reports, in its own table files shared by several workstations. \
The package holds the program tarnvik, its menu entry, help pages and manual, and the \
command-line tool tarn that creates, checks and repairs the register's tables.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARNVIK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Help pages and the manual open in the desktop's browser and PDF viewer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
