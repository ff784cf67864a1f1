# What `cmake --install` and the Debian package put beside the programs: the
# shipped screens and document, the man pages, the sysop's documents and the
# examples. The same layout under any prefix; nothing here is a door
# directory, and nothing is written outside the prefix.

# Directories as Debian wants them whatever the umask of the one installing.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# What `brixo-sysop init` copies into a new door directory.
install(FILES data/brixoin.ans data/brixoin.asc data/brplayer.doc
        DESTINATION ${CMAKE_INSTALL_DATADIR}/brixo)

# Man pages and changelogs are installed gzipped at maximum compression, as
# Debian's tools expect, and without a time stamp so that builds repeat. They
# are made when CMake configures (again whenever a source changes), so an
# install needs no build target of its own.
find_program(BRIXO_GZIP gzip REQUIRED)
function(brixo_gzip src out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
  execute_process(COMMAND ${BRIXO_GZIP} -9nc ${src} OUTPUT_FILE ${out} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(gz ${CMAKE_BINARY_DIR}/gz)
file(MAKE_DIRECTORY ${gz})
brixo_gzip(${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${gz}/changelog.gz)
brixo_gzip(${CMAKE_CURRENT_SOURCE_DIR}/README.md ${gz}/README.md.gz)
brixo_gzip(${CMAKE_CURRENT_SOURCE_DIR}/docs/LEAGUE.md ${gz}/LEAGUE.md.gz)

# What only the Debian package holds: its own changelog, whose newest entry
# must name the project's version (checked here rather than found out from a
# package with a stale one), lintian overrides, and binaries stripped as
# Debian strips them.
option(BRIXO_DEBIAN "Install what only the Debian package holds" OFF)
if(BRIXO_DEBIAN)
  set(debian_changelog ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.Debian)
  file(STRINGS ${debian_changelog} top LIMIT_COUNT 1)
  if(NOT top MATCHES "^brixo \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog.Debian: the newest entry is not version "
                        "${PROJECT_VERSION}: ${top}")
  endif()
  brixo_gzip(${debian_changelog} ${gz}/changelog.Debian.gz)
  install(FILES ${gz}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Choices lintian would otherwise question, each with its reason.
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME brixo)
  # No symbols and no compiler notes, as Debian's own tools strip.
  foreach(program ${BRIXO_INSTALL_GAMESDIR}/brixo ${CMAKE_INSTALL_BINDIR}/brixo-sysop)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                    --remove-section=.note --strip-unneeded
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()

install(FILES packaging/copyright ${gz}/changelog.gz ${gz}/README.md.gz ${gz}/LEAGUE.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The man pages and examples name the version and the programs and shared
# files where the install puts them: made by the install itself
# (packaging/installed.cmake), whose prefix may not be the configured one.
install(CODE "
  set(brixo_src \"${CMAKE_CURRENT_SOURCE_DIR}\")
  set(brixo_stage \"${CMAKE_BINARY_DIR}/installed\")
  set(brixo_gzip \"${BRIXO_GZIP}\")
  set(brixo_version \"${PROJECT_VERSION}\")
  set(brixo_bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(brixo_gamesdir \"${BRIXO_INSTALL_GAMESDIR}\")
  set(brixo_datadir \"${CMAKE_INSTALL_DATADIR}\")
  set(brixo_docdir \"${CMAKE_INSTALL_DOCDIR}\")
  set(brixo_mandir \"${CMAKE_INSTALL_MANDIR}\")")
install(SCRIPT packaging/installed.cmake)

# The Debian package (`cmake --build DIR --target package`; packaging/build-deb.sh
# gives the flags the package is built with). Files are owned by root in it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brixo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The BRIXO developers <brixo@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"BRIXO is a door game for Linux bulletin-board systems. The BBS starts it for
one caller with the path of a drop file (DOOR.SYS, DOOR32.SYS, DORINFOx.DEF
or INFO.BBS); the caller bets on whether a card falls between the dealer's
two, over up to eight rounds a day, in ANSI colour and the IBM PC character
set, while the sysop watches on a local screen. Every node shares one player
file with a monthly tournament.

The package holds the door (brixo), its maintenance program (brixo-sysop),
which checks and mends the data files, makes score bulletins and sets up door
directories, and examples for several BBS packages, cron, systemd and
logrotate. It makes no door directory itself.")
include(CPack)
