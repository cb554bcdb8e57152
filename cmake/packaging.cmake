# Installation and the Debian package (cpack -G DEB, or ./zub package).
#
# An installed copy is laid out as
#   bin/zubconverter, bin/zubconverter-cli
#   share/zubconverter/{conf,gui,data}     the shipped files, read-only
#   share/applications/zubconverter.desktop, share/icons/hicolor/64x64/apps/zubconverter.png
#   share/man/man1/zubconverter-cli.1.gz
# The programs find share/zubconverter from their own bin/ folder (shippedDataFolder), so the
# package works under any prefix and when unpacked under another root. Only the files the build
# ships go there: the game indexes and caches that runs write into build/app are not installed.

include(GNUInstallDirs)

set(ZUB_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/zubconverter)

install(TARGETS zubconverter zubconverter-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/conf ${PROJECT_SOURCE_DIR}/resources/gui
                  ${PROJECT_SOURCE_DIR}/resources/data
  DESTINATION ${ZUB_SHARE_DIR}
  PATTERN .keep EXCLUDE)
# What the build makes into the program folder's data/ (tools/jchoice, tools/misterdata).
install(FILES ${ZUB_APP_DIR}/data/JCHOICE.EXE DESTINATION ${ZUB_SHARE_DIR}/data)
install(FILES
  ${ZUB_APP_DIR}/data/mister/distro.zip
  "${ZUB_APP_DIR}/data/mister/(Manually Added Games).zip"
  "${ZUB_APP_DIR}/data/mister/(Utilities and System Files).zip"
  ${ZUB_APP_DIR}/data/mister/DejaVuSans.ttf
  DESTINATION ${ZUB_SHARE_DIR}/data/mister)

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/zubconverter.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/gui/zubdosicon.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME zubconverter.png)

# The manual page, compressed as Debian installs manual pages (-n: no name or time inside, so
# the same page gives the same bytes).
find_program(ZUB_GZIP gzip REQUIRED)
set(ZUB_MAN_PAGE ${CMAKE_BINARY_DIR}/man/zubconverter-cli.1)
add_custom_command(OUTPUT ${ZUB_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/zubconverter-cli.1 ${ZUB_MAN_PAGE}
  COMMAND ${ZUB_GZIP} -9 -n -f ${ZUB_MAN_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/zubconverter-cli.1
  COMMENT "Compressing the manual page" VERBATIM)
add_custom_target(zub_man_page ALL DEPENDS ${ZUB_MAN_PAGE}.gz)
install(FILES ${ZUB_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package. The version users see is "0.9.6-beta"; Debian spells a pre-release "0.9.6~beta",
# which sorts before the release 0.9.6.
get_directory_property(ZUB_VERSION_SUFFIX DIRECTORY ${PROJECT_SOURCE_DIR}/src/core DEFINITION ZUB_VERSION_SUFFIX)
string(REGEX REPLACE "^-" "~" ZUB_DEBIAN_VERSION_SUFFIX "${ZUB_VERSION_SUFFIX}")

set(ZUB_PACKAGE_MAINTAINER "ZubConverter developers <maintainers@zubconverter.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(ZUB_PACKAGE_HOMEPAGE "https://zubconverter.org/" CACHE STRING "Homepage field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zubconverter)
set(CPACK_PACKAGE_VENDOR "ZubConverter")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}${ZUB_DEBIAN_VERSION_SUFFIX}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert installed retro game collections for retro-gaming distributions")
set(CPACK_PACKAGE_DESCRIPTION
  "ZubConverter takes a retro game collection installed on the disk (ZubDOS v6, ZubWin3x v2, \
ZubAppleIIGS, ZubScummVM, C64 Dreams) and writes, for the games picked, what a retro-gaming \
distribution needs to list and launch them: Batocera, Recalbox, Retropie, Retrobat, Emuelec, \
OpenDingux (SimpleMenu, Esoteric) and MiSTer (ao486 and TDL).\n\
The package holds the window (zubconverter) and the command-line program (zubconverter-cli).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_OUTPUT_FILE_PREFIX "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZUB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZUB_PACKAGE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link (Qt6, libzip, zlib, libdeflate, pugixml, libcurl,
# uchardet, libjpeg-turbo, libpng, giflib, FreeType, ...) are found by dpkg-shlibdeps; the Qt platform plugins that the window
# needs to open on a desktop are loaded at run time and are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Downloads out of a collection's torrent run the system's aria2c.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "aria2")

include(CPack)
