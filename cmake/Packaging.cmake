# The Debian package: `scripts/package` runs CPack's DEB generator on the
# release build. Library dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME gantrel)
set(CPACK_PACKAGE_VENDOR "The Gantrel developers")
set(CPACK_PACKAGE_CONTACT "The Gantrel developers <maintainers@gantrel.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator's client for the Sorbel PLC loader service")
set(CPACK_PACKAGE_DESCRIPTION
    "Gantrel connects to Sorbel, the PLC loader service on a Varko industrial\n"
    "controller, over XML-RPC. It shows and switches the run state of the PLC\n"
    "program, reads its logs live, watches and sets inputs and outputs, moves the\n"
    "PLC program and the hardware configuration both ways and edits the service's\n"
    "options and IP access lists.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${GANTREL_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Qt's German catalog for the stock buttons and choosers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The package holds the program only: building it must not build every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
