# The Debian package of the window and the command line: cpack -G DEB in the build folder (see
# README). The libraries the programs link are found by dpkg-shlibdeps; what they load or use at
# run time is declared here: the ODBC driver manager (libodbc2, loaded when direct mode first needs
# it) and the FreeTDS driver of direct mode, Qt's platform plugins, the CJK font and Qt's own
# Chinese texts.
set(CPACK_PACKAGE_NAME lumbrel)
set(CPACK_PACKAGE_VENDOR "Lumbrel")
set(CPACK_PACKAGE_CONTACT "Lumbrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Upsize a Microsoft Access database to Microsoft SQL Server")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumbrel reads an Access .mdb file and writes the SQL Server script that creates the same\n"
    "database, an ASP page that does it on a web server, or creates it directly on a SQL Server\n"
    "over ODBC. It has a window in Simplified Chinese (lumbrel) and a command line (lumbrel-cli).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libmdb3, libodbc2, tdsodbc, unixodbc, libqt6core6, libqt6gui6, libqt6widgets6, qt6-qpa-plugins, fonts-wqy-microhei, qt6-translations-l10n")
# Registers the FreeTDS driver with unixODBC when tdsodbc's own question left it out.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
