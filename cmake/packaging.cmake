# Installation and the Debian package: the programs, their manual pages, the set-up guide,
# sample configurations for the doors and for nexaverse, the dial program. `tools/package` builds the package.

include(GNUInstallDirs)

set(NEXAVERSE_MAINTAINER
    "Nexaverse maintainers <maintainers@users.noreply.c-seed-b74cb996.example>")
set(nexaverse_docdir ${CMAKE_INSTALL_DATADIR}/doc/nexaverse)

# Debian wants manual pages and the package changelog compressed, without a time stamp.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed)
# The manual pages carry the project's version.
foreach(page nexaverse nexin nexout nexstat)
  configure_file(docs/man/${page}.1 ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()
foreach(source man/nexaverse.1 man/nexin.1 man/nexout.1 man/nexstat.1 docs/debian/changelog)
  get_filename_component(name ${source} NAME)
  set(input ${CMAKE_CURRENT_BINARY_DIR}/${source})
  if(name STREQUAL "changelog")
    set(name changelog.Debian)
    set(input ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  endif()
  set(target ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(
    OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/compressed
    COMMAND ${GZIP_PROGRAM} -9n -c ${input} > ${target}
    DEPENDS ${input}
    VERBATIM)
  list(APPEND compressed ${target})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/nexaverse.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/compressed/nexin.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/compressed/nexout.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/compressed/nexstat.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/setup-guide.md docs/debian/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.Debian.gz
        DESTINATION ${nexaverse_docdir})
install(FILES docs/sample/nexaverse.cfg docs/sample/nexaverse.conf
        DESTINATION ${nexaverse_docdir}/examples)
# The dial program is a DOS program, the same on every architecture: nexaverse finds it in
# ../share/nexaverse beside its own folder.
install(FILES ${NEXAVERSE_DIAL_PROGRAM} DESTINATION ${CMAKE_INSTALL_DATADIR}/nexaverse)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nexaverse)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${NEXAVERSE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NEXAVERSE_MAINTAINER})
# The doors belong to the BBS, and in /usr/bin a BBS service's PATH finds them; section
# games would want them in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# nexaverse runs the game in DOSBox; a sysop may name another emulator.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS dosbox)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
   "BBS doors that run several TW2002 universes side by side
Nexaverse runs the DOS game TW2002 on a Linux BBS (Synchronet, Mystic,
ENiGMA, WWIV and others) in several universes side by side. nexaverse is the
one door command: it runs nexin, which picks the caller's universe and
writes the batch file that starts the game there, then the game in DOSBox
with the caller's line on its COM1, then nexout, which rolls a wormhole that
may carry the player to another universe and refreshes the player's copies
in every universe. nexstat shows where every player is.
.
The doors read the common BBS drop files (DOOR.SYS, DORINFO1.DEF, CHAIN.TXT,
PCBOARD.SYS and more), talk to the caller on standard input and output, an
inherited socket (raw telnet included) or a serial device, and can send
UTF-8 to callers whose terminals expect it.")
include(CPack)
