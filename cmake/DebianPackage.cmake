# SPDX-License-Identifier: GPL-2.0-or-later
# `cpack -G DEB` in the build folder packs what `cmake --install` puts in
# place into tessary_<version>_<arch>.deb, laid out under /usr. The package's
# dependencies are read from the libraries the programs link (dpkg-shlibdeps).
# No maintainer scripts: Debian's dpkg triggers refresh the desktop entry,
# MIME and icon caches when files land in their folders.
# The package's copyright file, in Debian's machine-readable format, names
# the licence of every part; its changelog is compressed as Debian wants it.
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessary)
set(debian_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${debian_changelog}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/resources/debian/changelog > ${debian_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(tessary_debian_changelog ALL DEPENDS ${debian_changelog})
install(FILES ${debian_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessary)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VENDOR "Tessary Software")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGE_CONTACT "Tessary Software <support@tessary.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tessary.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "salvage damaged OpenDocument drawings")
set(CPACK_PACKAGE_DESCRIPTION "Tessary rescues LibreOffice and OpenOffice drawings (.odg) that no longer
open because the file was cut short, partly overwritten or lost its table
of contents. It takes out every part it can still find, mends cut text
parts and writes a new, clean drawing; the damaged file is only read.
The package holds the desktop program and the command-line tool tessary-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
