# The Debian package: `cpack -G DEB` in a build folder. The package's dependencies come from
# dpkg-shlibdeps over the programs and the full-text worker; what they load at run time without
# linking it is added by hand.

set(CPACK_PACKAGE_NAME "datenblatt")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The authors of datenblatt")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local library of electronic component datasheets")
set(CPACK_PACKAGE_CONTACT "The authors of datenblatt <datenblatt@datenblatt.example>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DSL_HOMEPAGE}")
# CPack puts the summary first and indents these lines itself; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A desktop program for electronics people. A folder tree holds datasheets
(mostly PDF), pinout pictures (JPEG, BMP) and small component INI files.
The program indexes the tree, searches it on every keystroke (fuzzy
designations, file names, paths), shows a datasheet in an embedded browser
beside the result list, shows pinout pictures and edits component entries
into the INI files. Its user interface is German.

The package holds the window (datenblatt), the command-line tool
datenblatt-cli and a demo library.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, not linked: the German texts of Qt's dialogs and the JPEG plugin (both
# asked for by name); the PDF viewer and the X11 platform plugin come with the WebEngine and Gui
# libraries that dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, libqt6gui6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

# CPack's own folder modes are 0775 where Debian wants 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
