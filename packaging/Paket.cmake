# The Debian package "wachtafel" (CPack, DEB generator; scripts/package.sh builds it).
#
# Layout on the station PC:
#   /usr/lib/wachtafel/wachtafel           the program
#   /usr/bin/wachtafel                     starts it on /var/lib/wachtafel (WACHTAFEL_INSTALLDIR)
#   /usr/lib/wachtafel/kiosk-sitzung       the minimal X session of a kiosk PC
#   /usr/lib/systemd/user/wachtafel.service  the display as a supervised user service
#   /usr/share/wachtafel/beispiel/         example installation folder; copied to
#                                          /var/lib/wachtafel at the first installation
#   /usr/share/doc/wachtafel/              the German documentation
# The installation folder lives under /var/lib because the display writes there (log, old logs,
# tile cache, restart memory); /etc is for files only the administrator changes.

set(WACHTAFEL_PAKET_DIR ${CMAKE_CURRENT_LIST_DIR})

# Packaging needs only the program: cpack must not build every test and tool first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS wachtafel RUNTIME DESTINATION lib/wachtafel)
install(PROGRAMS ${WACHTAFEL_PAKET_DIR}/wachtafel.sh DESTINATION bin RENAME wachtafel)
install(PROGRAMS ${WACHTAFEL_PAKET_DIR}/kiosk-sitzung DESTINATION lib/wachtafel)
install(FILES ${WACHTAFEL_PAKET_DIR}/wachtafel.service DESTINATION lib/systemd/user)
install(FILES ${WACHTAFEL_PAKET_DIR}/wachtafel-kiosk.desktop DESTINATION share/xsessions)

# The example installation: the demo's templates, pictures and gong, and an annotated monitor.ini
# that names no demo service.
install(FILES ${WACHTAFEL_PAKET_DIR}/monitor.ini DESTINATION share/wachtafel/beispiel)
file(GLOB _beispiel ${PROJECT_SOURCE_DIR}/demo/*.txt ${PROJECT_SOURCE_DIR}/demo/*.css ${PROJECT_SOURCE_DIR}/demo/*.htm
     ${PROJECT_SOURCE_DIR}/demo/*.png ${PROJECT_SOURCE_DIR}/demo/*.wav)
install(FILES ${_beispiel} DESTINATION share/wachtafel/beispiel)

# Documentation: the German docs, copyright, and the compressed changelog and
# manual page (gzip -9n: no name or time in the header, as Debian wants).
file(GLOB _docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${_docs} ${WACHTAFEL_PAKET_DIR}/copyright DESTINATION share/doc/wachtafel)
configure_file(${WACHTAFEL_PAKET_DIR}/changelog.in ${CMAKE_BINARY_DIR}/paket/changelog @ONLY)
configure_file(${WACHTAFEL_PAKET_DIR}/wachtafel.1 ${CMAKE_BINARY_DIR}/paket/wachtafel.1 COPYONLY)
foreach(_gz changelog wachtafel.1)
  execute_process(COMMAND gzip -9n -f ${CMAKE_BINARY_DIR}/paket/${_gz} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/paket/changelog.gz DESTINATION share/doc/wachtafel)
install(FILES ${CMAKE_BINARY_DIR}/paket/wachtafel.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wachtafel)
set(CPACK_PACKAGE_VENDOR "Wachtafel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen alarm display for fire and rescue stations")
# The first line of the control field is the summary above; CPack indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Wachtafel drives the wall screen of a fire-brigade or rescue station. It keeps
an encrypted link to the OPX dispatch server, reads the deployment assigned to
the station from the OPX database (MariaDB/MySQL) and shows it without anyone
operating it: an HTML page from the station's own template, a map centred on
the target with hydrants and road closures, a gong, a spoken announcement and
a printed report.

The package runs the display as a systemd user service with a watchdog, and
brings an example installation folder and a minimal kiosk X session.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Wachtafel-Team <wachtafel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.wachtafel.de/")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the program links come from dpkg-shlibdeps; what it loads at run time or starts
# as a program is listed here: the MariaDB driver of Qt SQL, the web engine's helper process,
# picture formats (TIFF, WebP), CUPS's "lp" for printouts, the certificate store for HTTPS, and
# adduser for the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6sql6-mysql, libqt6webenginecore6-bin, qt6-image-formats-plugins, cups-client, ca-certificates, adduser")
# Speech and sound of the session, the print service, and what a kiosk PC needs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "qt6-speech-speechd-plugin, speech-dispatcher-espeak-ng, pulseaudio | pipewire-pulse, cups, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lightdm, xserver-xorg, mariadb-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${WACHTAFEL_PAKET_DIR}/postinst ${WACHTAFEL_PAKET_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
