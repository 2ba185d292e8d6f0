# The Debian package of what `cmake --install` installs (app/CMakeLists.txt:
# the program stripped, its manual page, desktop entry, AppStream metadata,
# icons, copyright and changelog). Its library dependencies are computed from
# the program's shared libraries; EGL and Mesa's drivers are named here,
# because the HAL loads them at run time and no library links them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duskmere-terrain)
set(CPACK_PACKAGE_VENDOR "Duskmere")
set(CPACK_PACKAGE_CONTACT "${DUSKMERE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${DUSKMERE_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D terrain-shadowing demonstration")
# Wrapped for the package's description: one string per line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A random landscape turns slowly under a sun or moon that swings across the"
  "sky; every vertex knows the height of its horizon, so the land falls into"
  "soft-edged shadow as the light sinks. Help windows drawn inside the image"
  "explain the technique step by step."
  ""
  "It draws with the GPU through OpenGL 3.3 where EGL offers a context, and"
  "with its own CPU rasterisers everywhere else.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libegl-mesa0, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
