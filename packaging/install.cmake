# Where `cmake --install` puts the game, and the Debian package `cpack -G DEB` builds from it.
include(GNUInstallDirs)

# The game and its tools, each with its man page: the one list of what goes into bin/ and
# man6/, which the README's installing section names and tests/package/package.sh holds it to.
set(TERNOX_TOOLS ternox-battle ternox-hill ternox-evolve ternox-asm)
set(TERNOX_EXECUTABLES ${TERNOX_TOOLS})
if(TARGET ternox)
    list(PREPEND TERNOX_EXECUTABLES ternox)
endif()
install(TARGETS ${TERNOX_EXECUTABLES} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/ternox.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32x32 128x128)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/${size}/ternox.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
# Every man page, the game's too: a package built without the window still documents it.
foreach(program ternox ${TERNOX_TOOLS})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/${program}.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endforeach()

# The online hill as a systemd service, one instance a hill: ternox-hill@NAME.service.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/ternox-hill@.service DESTINATION lib/systemd/system)

# The editors' highlighting of sources and program files, each where its editor looks: KDE's
# syntax-highlighting framework (Kate, KWrite, KDevelop), Vim, and GtkSourceView 5 (gedit,
# GNOME Text Editor, GNOME Builder).
install(FILES ${CMAKE_SOURCE_DIR}/editors/kate/ternox.xml
    ${CMAKE_SOURCE_DIR}/editors/kate/ternox-program.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/org.kde.syntax-highlighting/syntax)
install(FILES ${CMAKE_SOURCE_DIR}/editors/vim/syntax/ternox.vim
    ${CMAKE_SOURCE_DIR}/editors/vim/syntax/ternoxprg.vim
    DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/syntax)
install(FILES ${CMAKE_SOURCE_DIR}/editors/vim/ftdetect/ternox.vim
    DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/ftdetect)
install(FILES ${CMAKE_SOURCE_DIR}/editors/gtksourceview/ternox.lang
    ${CMAKE_SOURCE_DIR}/editors/gtksourceview/ternox-program.lang
    DESTINATION ${CMAKE_INSTALL_DATADIR}/gtksourceview-5/language-specs)

# The samples where the installed game offers them: share/ternox/programs.
file(GLOB TERNOX_INSTALLED_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/programs/*.prg
    ${CMAKE_SOURCE_DIR}/programs/*.tsm)
install(FILES ${TERNOX_INSTALLED_PROGRAMS} ${CMAKE_SOURCE_DIR}/programs/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/ternox/programs)
# The README beside the manual's folder, so that its links to the pages and pictures resolve.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
    FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.svg")

set(CPACK_PACKAGE_NAME ternox)
set(CPACK_PACKAGE_VENDOR "Ternox developers")
set(CPACK_PACKAGE_CONTACT "Ternox developers <ternox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programming game of fighting machines")
set(CPACK_PACKAGE_DESCRIPTION
    "Write small programs for fighting machines in a nine-instruction assembly language and\n"
    "watch up to fifteen of them battle on a 20 x 20 arena. Includes ternox-battle, which\n"
    "fights, ranks and charts battles in the terminal, ternox-hill, which keeps a standing\n"
    "hill of programs in an SQLite file and serves it online (ternox-hill@.service), ternox-asm, which assembles program sources with\n"
    "labels and comments, ternox-evolve, which breeds programs against opponents, sample\n"
    "programs, a guide, and the highlighting of programs for Kate, Vim and GNOME's\n"
    "editors.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the libraries the executables link (libc, libstdc++, Qt 6 ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_GENERATOR DEB)
include(CPack)
