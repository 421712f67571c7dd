# The Debian package: cpack -G DEB in the build folder. Its dependencies are
# worked out by dpkg-shlibdeps from the programs and modules it holds; it
# needs no maintainer scripts (the desktop database, icon cache and manual
# page index are refreshed by the triggers of the packages that own them).
set(CPACK_PACKAGE_NAME ornim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Ornim developers")
set(CPACK_PACKAGE_CONTACT "Ornim developers <dev@ornim.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "image viewer and retoucher")
# The long description below the summary; CPack indents it and marks the
# empty line between the paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ornim reads and writes BMP, GIF, JPEG, Targa, PCX, PBM/PGM/PPM, TIFF, PNG
and WebP pictures, reads AVIF, HEIC and JPEG XL pictures, shows them in a
window that fits itself to the picture or on the full screen, retouches colours, reduces pictures to palettes, crops,
rotates and resizes them, and runs slideshows, contact sheets, batch
conversions and prints over lists of files.

The command-line program ornim-convert converts pictures and makes
thumbnails (also for the desktop's file manager) and contact sheets.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ornim.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window system's plugins (xcb, offscreen) are only recommended by Qt's
# libraries, and the viewer cannot start without them.
# The HEIF, AV1, HEVC and JPEG XL libraries are opened at run time, so the
# library scan does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libheif1 (>= 1.15), libdav1d6, libde265-0, libjxl0.7")
# Captions are drawn in this font when the desktop has no other.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
