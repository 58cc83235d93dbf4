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
    "options and IP access lists. gantrelctl, its command-line companion, does\n"
    "the same from a shell or a CI job, on several controllers at once.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${GANTREL_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees only the libraries the executable links; the ones it
# opens when first needed (gantrel_opened_library) are listed here, each
# with the oldest version that has everything the program uses of it.
set(_opened_package_libcurl.so.4 "libcurl4 (>= 7.85.0)")  # CURLOPT_PROTOCOLS_STR
set(_opened_package_libarchive.so.13 "libarchive13 (>= 3.2.1)")
get_property(_opened GLOBAL PROPERTY GANTREL_OPENED_LIBRARIES)
set(_opened_depends)
foreach(_soname IN LISTS _opened)
  if(NOT DEFINED _opened_package_${_soname})
    message(FATAL_ERROR "Packaging.cmake: name the Debian package that holds ${_soname}")
  endif()
  list(APPEND _opened_depends "${_opened_package_${_soname}}")
endforeach()
list(JOIN _opened_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Qt's German catalog for the stock buttons and choosers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The package holds the program only: building it must not build every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
