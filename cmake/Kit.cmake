# The kit: Torvane and Scrivel as others build on them. `cmake --install`
# (component "development") puts
#   include/torvane/NAME.h              the headers an application includes
#   LIBDIR/lib*.a                       the static libraries
#   LIBDIR/cmake/Torvane/               find_package(Torvane 1.0 CONFIG)
#   LIBDIR/pkgconfig/torvane.pc         pkg-config --cflags --libs torvane
#   share/doc/libtorvane-dev/           the guide, the example's source, copyright
#                                       and changelog
# In the tree the same targets are there under the same names
# (Torvane::Torvane and the others), and the headers an application
# includes are generated into the build tree, so examples/ builds alike
# inside and outside the project.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TORVANE_KIT_COMPONENT development)
# Debian keeps a library's files in the multiarch folder.
set(TORVANE_KIT_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(TORVANE_KIT_LIBDIR STREQUAL "lib" AND CMAKE_LIBRARY_ARCHITECTURE)
  set(TORVANE_KIT_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(TORVANE_KIT_CMAKEDIR ${TORVANE_KIT_LIBDIR}/cmake/Torvane)
set(TORVANE_KIT_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/libtorvane-dev)

# --- Headers ------------------------------------------------------------------
# The headers an application includes, by their path in the tree. Each is
# installed as <torvane/BASENAME>, its includes of the others rewritten the
# same way (cmake/KitHeader.cmake); an include of any other header of the
# tree fails the build, so nothing internal or test-only slips in.
set(TORVANE_KIT_HEADERS
  shell/torvane.h
  text/scrivel.h
  platform/win32/wintypes.h
  platform/win32/windows.h
  platform/win32/resources.h
  platform/win32/startup.h
  platform/d3d8/d3d8.h
  platform/d3d8/d3d8_ref.h
  platform/d3dx/d3dx8math.h)
set(kit_include ${CMAKE_BINARY_DIR}/kit/include)
list(JOIN TORVANE_KIT_HEADERS "," kit_header_words)
set(kit_headers)
set(kit_names)
foreach(header ${TORVANE_KIT_HEADERS})
  get_filename_component(name ${header} NAME)
  if(name IN_LIST kit_names)
    message(FATAL_ERROR "Kit headers: two headers are named ${name}")
  endif()
  list(APPEND kit_names ${name})
  set(out ${kit_include}/torvane/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/${header} -DOUTPUT=${out}
            -DHEADERS=${kit_header_words} -P ${CMAKE_SOURCE_DIR}/cmake/KitHeader.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${header} ${CMAKE_SOURCE_DIR}/cmake/KitHeader.cmake
    COMMENT "Kit header torvane/${name}"
    VERBATIM)
  list(APPEND kit_headers ${out})
endforeach()
add_custom_target(torvane_kit_headers ALL DEPENDS ${kit_headers})
install(FILES ${kit_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/torvane COMPONENT ${TORVANE_KIT_COMPONENT})

# --- Libraries ------------------------------------------------------------------
# One target brings everything an application needs: the shell (with the
# platform's main, which calls the shell's WinMain), Scrivel and the matrix
# helpers, and through them the device and window-system layers.
add_library(torvane INTERFACE)
target_link_libraries(torvane INTERFACE torvane_winmain torvane_shell scrivel torvane_d3dx)
# Installed, every library's include directory is the kit's (INCLUDES below).
target_include_directories(torvane INTERFACE $<BUILD_INTERFACE:${kit_include}>)
add_dependencies(torvane torvane_kit_headers)
set_target_properties(torvane PROPERTIES EXPORT_NAME Torvane)

# The libraries installed: every library of the tree that `torvane` links,
# directly or not, found by walking the links, so that a library split off
# later is installed without a change here and a test-only library (which
# nothing here links) never is. Libraries from outside the tree must have a
# way to be found again in TorvaneConfig.cmake (the list further below).
# The walk leaves them in link order: each library before the libraries it
# needs (a depth-first walk's finishing order, reversed).
set_property(GLOBAL PROPERTY TORVANE_KIT_SEEN "")
set_property(GLOBAL PROPERTY TORVANE_KIT_FINISHED "")
set_property(GLOBAL PROPERTY TORVANE_KIT_IMPORTED "")
function(kit_walk target)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links interface)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    # "::@(...)" marks a link made from another folder (sdl/ adds to the
    # window-system layer); it names no library.
    if(link STREQUAL "" OR link MATCHES "-NOTFOUND$" OR link MATCHES "^::@")
      continue()
    endif()
    if(TARGET ${link})
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      get_target_property(imported ${link} IMPORTED)
    elseif(link MATCHES "::")
      # A directory-scoped imported target (pkg_check_modules makes those).
      set(imported TRUE)
    else()
      message(FATAL_ERROR "Kit: ${target} links \"${link}\", which the installed package cannot find again")
    endif()
    if(imported)
      set_property(GLOBAL APPEND PROPERTY TORVANE_KIT_IMPORTED ${link})
      continue()
    endif()
    get_property(seen GLOBAL PROPERTY TORVANE_KIT_SEEN)
    if(NOT link IN_LIST seen)
      set_property(GLOBAL APPEND PROPERTY TORVANE_KIT_SEEN ${link})
      kit_walk(${link})
      set_property(GLOBAL APPEND PROPERTY TORVANE_KIT_FINISHED ${link})
    endif()
  endforeach()
endfunction()
kit_walk(torvane)
get_property(kit_libraries GLOBAL PROPERTY TORVANE_KIT_FINISHED)
list(REVERSE kit_libraries)
get_property(kit_imported GLOBAL PROPERTY TORVANE_KIT_IMPORTED)
list(REMOVE_DUPLICATES kit_imported)

# Installed names: torvane_shell -> Torvane::shell, scrivel -> Torvane::scrivel.
foreach(lib ${kit_libraries})
  get_target_property(type ${lib} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    message(FATAL_ERROR "Kit: ${lib} is a ${type}; the kit installs static libraries")
  endif()
  string(REGEX REPLACE "^torvane_" "" export_name ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${export_name})
  add_library(Torvane::${export_name} ALIAS ${lib})
  # The tree's own include root is for the build; an installed application
  # includes <torvane/...> only.
  get_target_property(dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
  if(dirs)
    list(TRANSFORM dirs REPLACE "^(${CMAKE_SOURCE_DIR}|${CMAKE_BINARY_DIR})(/.*)?$" "$<BUILD_INTERFACE:\\0>")
    set_target_properties(${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${dirs}")
  endif()
endforeach()
add_library(Torvane::Torvane ALIAS torvane)

install(TARGETS torvane ${kit_libraries} EXPORT TorvaneTargets
  ARCHIVE DESTINATION ${TORVANE_KIT_LIBDIR} COMPONENT ${TORVANE_KIT_COMPONENT}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT TorvaneTargets NAMESPACE Torvane:: DESTINATION ${TORVANE_KIT_CMAKEDIR}
  COMPONENT ${TORVANE_KIT_COMPONENT})
# A stripped install (the package: CPACK_STRIP_FILES) strips the libraries'
# debugging sections, as Debian ships static libraries.
foreach(lib ${kit_libraries})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
      --enable-deterministic-archives
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TORVANE_KIT_LIBDIR}/$<TARGET_FILE_NAME:${lib}>\"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"strip $<TARGET_FILE_NAME:${lib}> failed\")
    endif()
  endif()" COMPONENT ${TORVANE_KIT_COMPONENT})
endforeach()

# --- What the libraries need from the system ------------------------------------
# The HAL loads EGL at run time through libepoxy; an application links it
# as well, so that its package's dependencies name it.
if("PkgConfig::EPOXY" IN_LIST kit_imported)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TORVANE_EGL REQUIRED IMPORTED_TARGET egl)
  target_link_libraries(torvane INTERFACE PkgConfig::TORVANE_EGL)
  list(APPEND kit_imported PkgConfig::TORVANE_EGL)
endif()

# For each library from outside the tree: how TorvaneConfig.cmake finds it
# again, its pkg-config module and the Debian package of its development
# files (the development package's dependencies, cmake/Package.cmake).
set(kit_find_code "")
set(kit_pc_requires "")
set(TORVANE_KIT_DEB_DEPENDS "")
set(kit_pc_libs "")
foreach(dep ${kit_imported})
  if(dep STREQUAL "Threads::Threads")
    string(APPEND kit_find_code "find_dependency(Threads)\n")
    list(APPEND kit_pc_libs -pthread)
  elseif(dep STREQUAL "SDL2::SDL2")
    string(APPEND kit_find_code "find_dependency(SDL2 CONFIG)\n")
    list(APPEND kit_pc_requires sdl2)
    list(APPEND TORVANE_KIT_DEB_DEPENDS libsdl2-dev)
  elseif(dep STREQUAL "X11::X11")
    string(APPEND kit_find_code "find_dependency(X11)\n")
    list(APPEND kit_pc_requires x11)
    list(APPEND TORVANE_KIT_DEB_DEPENDS libx11-dev)
  elseif(dep STREQUAL "PkgConfig::EPOXY")
    string(APPEND kit_find_code "find_dependency(PkgConfig)\n"
                                "pkg_check_modules(EPOXY REQUIRED QUIET IMPORTED_TARGET epoxy)\n")
    list(APPEND kit_pc_requires epoxy)
    list(APPEND TORVANE_KIT_DEB_DEPENDS libepoxy-dev)
  elseif(dep STREQUAL "PkgConfig::TORVANE_EGL")
    string(APPEND kit_find_code "find_dependency(PkgConfig)\n"
                                "pkg_check_modules(TORVANE_EGL REQUIRED QUIET IMPORTED_TARGET egl)\n")
    list(APPEND kit_pc_requires egl)
    list(APPEND TORVANE_KIT_DEB_DEPENDS libegl-dev)
  else()
    message(FATAL_ERROR "Kit: no way to find ${dep} again from TorvaneConfig.cmake; add it to cmake/Kit.cmake")
  endif()
endforeach()

set(kit_config_dir ${CMAKE_BINARY_DIR}/kit/cmake)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TorvaneConfig.cmake.in
  ${kit_config_dir}/TorvaneConfig.cmake INSTALL_DESTINATION ${TORVANE_KIT_CMAKEDIR})
write_basic_package_version_file(${kit_config_dir}/TorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${kit_config_dir}/TorvaneConfig.cmake ${kit_config_dir}/TorvaneConfigVersion.cmake
  DESTINATION ${TORVANE_KIT_CMAKEDIR} COMPONENT ${TORVANE_KIT_COMPONENT})

# pkg-config: the libraries in link order (each before those it needs), the
# order the walk above found them in.
set(kit_pc_libs_own "")
foreach(lib ${kit_libraries})
  string(APPEND kit_pc_libs_own " -l${lib}")
endforeach()
list(JOIN kit_pc_requires ", " TORVANE_PC_REQUIRES)
list(JOIN kit_pc_libs " " TORVANE_PC_SYSTEM_LIBS)
set(TORVANE_PC_LIBS "${kit_pc_libs_own}")
# The prefix from the file's own folder, so that the kit can be moved.
file(RELATIVE_PATH TORVANE_PC_PREFIX_FROM_PCDIR /prefix/${TORVANE_KIT_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TORVANE_PC_PREFIX_FROM_PCDIR "${TORVANE_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/torvane.pc.in ${CMAKE_BINARY_DIR}/kit/torvane.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kit/torvane.pc DESTINATION ${TORVANE_KIT_LIBDIR}/pkgconfig
  COMPONENT ${TORVANE_KIT_COMPONENT})

# --- The guide and the example -----------------------------------------------------
install(FILES ${CMAKE_SOURCE_DIR}/docs/sdk.md ${CMAKE_SOURCE_DIR}/docs/text.md DESTINATION ${TORVANE_KIT_DOCDIR}
  COMPONENT ${TORVANE_KIT_COMPONENT})
install(FILES ${CMAKE_SOURCE_DIR}/docs/images/example-lantern.png DESTINATION ${TORVANE_KIT_DOCDIR}/images
  COMPONENT ${TORVANE_KIT_COMPONENT})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${TORVANE_KIT_DOCDIR}/examples
  COMPONENT ${TORVANE_KIT_COMPONENT})
install(FILES ${CMAKE_SOURCE_DIR}/res/linux/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${TORVANE_KIT_DOCDIR} COMPONENT ${TORVANE_KIT_COMPONENT})
