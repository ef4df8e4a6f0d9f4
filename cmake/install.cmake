# What `cmake --install` puts where, and the Debian package CPack makes of it (scripts/package).
# korvel reads nothing at run time but itself (fonts and the page agent are compiled in), so the
# component "korvel" is the executable and its documents; the test plug-ins, the rack stand-in and
# the tests are never installed.
include(GNUInstallDirs)

# Installing (and CPack, which installs first) takes korvel as built; it never builds the rest.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT korvel)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT korvel)
install(FILES ${CMAKE_SOURCE_DIR}/assets/fonts/OFL.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/fonts COMPONENT korvel)
# The manual beside the README: manual/ (commands and topics), tests/ (a page per built-in feature,
# where the console's "See docs: tests/<slug>" line points) and design/; and the measurements they cite.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/manual ${CMAKE_SOURCE_DIR}/docs/tests ${CMAKE_SOURCE_DIR}/docs/design
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT korvel FILES_MATCHING PATTERN "*.md")
install(FILES ${CMAKE_SOURCE_DIR}/bench/RESULTS.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench COMPONENT korvel)
# What Debian asks of every package: the copyright file (machine-readable) and the changelogs (the
# package's, and korvel's own from CHANGELOG.md as changelog.gz), the
# manual page made from korvel's own usage (help2man on the built korvel), and bash completion, which
# asks korvel for its words.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT korvel)
install(CODE "
  execute_process(COMMAND gzip -9n -c \"${CMAKE_SOURCE_DIR}/packaging/changelog\"
                  OUTPUT_FILE \"${CMAKE_BINARY_DIR}/changelog.Debian.gz\" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND gzip -9n -c \"${CMAKE_SOURCE_DIR}/CHANGELOG.md\"
                  OUTPUT_FILE \"${CMAKE_BINARY_DIR}/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND \"${CMAKE_SOURCE_DIR}/packaging/manpage\" \"$<TARGET_FILE:korvel>\"
                          \"${CMAKE_BINARY_DIR}/korvel.1.gz\" COMMAND_ERROR_IS_FATAL ANY)" COMPONENT korvel)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT korvel)
install(FILES ${CMAKE_BINARY_DIR}/korvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvel)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/korvel.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME korvel COMPONENT korvel)

set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL korvel)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR korvel)
set(CPACK_PACKAGE_CONTACT "korvel <korvel@korvel.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "behavioural checks for VST3, CLAP and LV2 audio plug-ins")
set(CPACK_PACKAGE_DESCRIPTION
  "korvel loads a .vst3 bundle, a .clap plug-in or a .lv2 bundle the way a\nhost does, runs a fixed suite of behavioural tests in child processes and\nreports a verdict per scenario on the console, as a JSON journal, an HTML\nreport, JUnit and an MP4 film.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # korvel_<version>-<release>_<arch>.deb
# A Debian revision, as packaging/changelog has it: the package is not a native one, so its changelog
# is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries korvel links come from dpkg-shlibdeps; the programs it starts are named here:
# Depends for what a core command runs (nm for check's built-in format checks, ps, pgrep and kill
# for the children and test copies, zip and unzip for pack and update, curl for update and the
# portal), Recommends for what only an option needs (ffmpeg for --video, Xvfb for editor checks on a
# machine without a display), Suggests for the plate check's desktop notice.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "binutils, procps, zip, unzip, curl")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, xvfb, xauth")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libnotify-bin")
include(CPack)
