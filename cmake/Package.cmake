# The Debian packages of what `cmake --install` installs, one per component:
# - "program", duskmere-terrain (app/CMakeLists.txt: the program stripped,
#   its manual page, desktop entry, AppStream metadata, icons, copyright
#   and changelog). Its library dependencies are computed from the
#   program's shared libraries; EGL and Mesa's drivers are named here,
#   because the HAL loads them at run time and no library links them.
# - "development", libtorvane-dev (cmake/Kit.cmake: the kit's headers,
#   static libraries, CMake package, pkg-config file, guide and example).
#   Static libraries have no shared-library dependencies to compute: its
#   dependencies are the development packages of what the kit's libraries
#   link, as the kit's walk of their links found them (cmake/Kit.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_PACKAGE_NAME duskmere-terrain)
set(CPACK_PACKAGE_VENDOR "Duskmere")
set(CPACK_PACKAGE_CONTACT "${DUSKMERE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${DUSKMERE_HOMEPAGE}")
# Each package's description, wrapped: its synopsis, then one string per
# line. (No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before
# every component's description.)
string(JOIN "\n" CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "real-time 3D terrain-shadowing demonstration"
  "A random landscape turns slowly under a sun or moon that swings across the"
  "sky; every vertex knows the height of its horizon, so the land falls into"
  "soft-edged shadow as the light sinks. Help windows drawn inside the image"
  "explain the technique step by step."
  ""
  "It draws with the GPU through OpenGL 3.3 where EGL offers a context, and"
  "with its own CPU rasterisers everywhere else.")
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "application shell Torvane and text library Scrivel (development files)"
  "Torvane is the application shell of Duskmere Terrain: window, device"
  "enumeration and validation, device creation and re-creation, frame loop,"
  "window and in-image menus, screen captures and command-line options, on a"
  "Win32-style window system and a Direct3D-8-style device (a reference"
  "rasteriser, a multi-core one and OpenGL 3.3). Scrivel draws text and framed"
  "text windows through the same device."
  ""
  "This package holds the headers, the static libraries, a CMake package and"
  "a pkg-config file, a guide and a small example application.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME duskmere-terrain)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libegl1")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "libegl-mesa0, libgl1-mesa-dri")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtorvane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
list(JOIN TORVANE_KIT_DEB_DEPENDS ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS "cmake, pkg-config, libegl-mesa0, libgl1-mesa-dri")
include(CPack)
