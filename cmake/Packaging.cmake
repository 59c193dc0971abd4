# Installation (GNU directory layout) and the Debian package (cpack -G DEB).
# scripts/package drives both from a Release build folder of its own.
include(GNUInstallDirs)

# Only the installed tree counts: directories made by the install get the
# usual mode, whatever the umask of the person who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(DORNASET_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/dornaset)
set(DORNASET_DATADIR ${CMAKE_INSTALL_DATADIR}/dornaset)

install(TARGETS dornaset-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET dornaset)
  install(TARGETS dornaset RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/dornaset.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/dornaset.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The collector keeps its own name in the data folder, where operators find
# it to copy to other machines, and is on the PATH as dornaset-collect
# through a relative link, so the installed tree can move as a whole.
install(PROGRAMS tools/collect-linux-info DESTINATION ${DORNASET_DATADIR})
file(RELATIVE_PATH collector_from_bin
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${DORNASET_DATADIR}/collect-linux-info)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
file(CREATE_LINK ${collector_from_bin} ${CMAKE_BINARY_DIR}/install-links/dornaset-collect SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install-links/dornaset-collect DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog are installed compressed, without a time
# stamp in the gzip header, so two builds of one tree give the same bytes.
find_program(DORNASET_GZIP gzip REQUIRED)
set(compressed)
foreach(page dornaset.1 dornaset-cli.1 dornaset-collect.1)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${DORNASET_GZIP} -9nc ${CMAKE_SOURCE_DIR}/doc/man/${page} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/man/${page}
    VERBATIM)
  list(APPEND compressed ${out})
  if(NOT page STREQUAL "dornaset.1" OR TARGET dornaset)
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${DORNASET_GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
list(APPEND compressed ${changelog})
add_custom_target(dornaset_compressed_docs ALL DEPENDS ${compressed})

install(FILES README.md doc/kz20-format.md packaging/copyright ${changelog} DESTINATION ${DORNASET_DOCDIR})
# A sample only: it holds a placeholder password, and an operator copies it
# to ~/.config/dornaset/ with mode 0600 (the file itself says how).
install(FILES doc/examples/Config.ini DESTINATION ${DORNASET_DOCDIR}/examples)
# The fleet playbook beside the collector it runs (it finds it there), and
# the command line's completion where bash-completion looks for it.
install(FILES contrib/ansible/collect.yml contrib/ansible/README.md DESTINATION ${DORNASET_DATADIR}/ansible)
install(FILES data/bash-completion/dornaset-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# ---- Debian package ----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dornaset)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Dornaset developers")
set(CPACK_PACKAGE_CONTACT "Dornaset developers <dornaset@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link come from dpkg-shlibdeps; the rest it cannot
# see: libcurl and libarchive, which the programs load only when a job
# uploads or reads an archive; Qt's own Japanese texts for the folder
# prompts and standard buttons; and a Japanese font for the window's texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.88), libarchive13, qt6-translations-l10n, libqt6svg6, fonts-ipafont-gothic")
# The collection over SSH runs the system's OpenSSH client; without it the
# local jobs still work.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openssh-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inventory of Linux machines for an inventory server")
# CPack puts the summary in front of this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Dornaset turns a folder of captured Linux command outputs (the Linux
information folder) into an inventory of that machine, a hardware record
and the installed software, writes it as two Triple-DES encrypted KZ20
data files and delivers them to the agent spool of an inventory server
over WebDAV.
.
This package holds the operator's window (dornaset), the command line
(dornaset-cli), which also collects machines over SSH, and the collector
script that writes a Linux information folder (dornaset-collect).")
include(CPack)
