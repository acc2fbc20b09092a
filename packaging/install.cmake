# Where `cmake --install` puts the game, and the Debian package `cpack -G DEB` builds from it.
include(GNUInstallDirs)

if(TARGET ternox)
    install(TARGETS ternox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS ternox-battle ternox-hill ternox-asm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/ternox.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32x32 128x128)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/${size}/ternox.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/ternox.6 ${CMAKE_CURRENT_LIST_DIR}/ternox-battle.6
    ${CMAKE_CURRENT_LIST_DIR}/ternox-hill.6 ${CMAKE_CURRENT_LIST_DIR}/ternox-asm.6
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The samples where the installed game offers them: share/ternox/programs.
file(GLOB TERNOX_INSTALLED_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/programs/*.prg)
install(FILES ${TERNOX_INSTALLED_PROGRAMS} ${CMAKE_SOURCE_DIR}/programs/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/ternox/programs)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/language.ru.md
    ${CMAKE_SOURCE_DIR}/docs/language.en.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ternox)
set(CPACK_PACKAGE_VENDOR "Ternox developers")
set(CPACK_PACKAGE_CONTACT "Ternox developers <ternox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programming game of fighting machines")
set(CPACK_PACKAGE_DESCRIPTION
    "Write small programs for fighting machines in a nine-instruction assembly language and\n"
    "watch up to fifteen of them battle on a 20 x 20 arena. Includes ternox-battle, which\n"
    "fights, ranks and charts battles in the terminal, ternox-hill, which keeps a standing\n"
    "hill of programs in an SQLite file, ternox-asm, which assembles program sources with\n"
    "labels and comments, sample programs and a guide.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the libraries the executables link (libc, libstdc++, Qt 6 ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_GENERATOR DEB)
include(CPack)
