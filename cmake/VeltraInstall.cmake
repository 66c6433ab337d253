# What `cmake --install` (scripts/install) puts where, as a Linux program for
# a USB instrument installs:
#   bin/                     Veltra, veltra-podcheck
#   lib/                     libveltra.so (versioned), veltra.pc in pkgconfig/
#   lib/veltra/plugins/      the live-extractor plug-ins, libveltra-sim.so
#   include/veltra/          veltra.h, the plug-in headers, extractor_exports.h
#   lib/udev/rules.d/        the rule that gives the logged-in user the pod
#   share/applications/, share/icons/hicolor/scalable/apps/
# Every path between them is relative, so the tree works from any prefix.
# Included at the end of the top-level CMakeLists.txt, once every target
# exists; the plug-ins install themselves (VeltraPlugin.cmake).

set_target_properties(veltra PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
install(TARGETS veltra LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/driver/include/veltra.h
              ${CMAKE_SOURCE_DIR}/DataExtractor/common/extractor_exports.h
        DESTINATION ${VELTRA_INSTALL_INCLUDEDIR})

# The simulated pod, so that an installed Veltra with VELTRA_SIM_POD set runs
# the demo; the driver looks for it in the plug-in folder.
install(TARGETS veltra_sim_backend LIBRARY DESTINATION ${VELTRA_INSTALL_PLUGINDIR})

set_target_properties(veltra-podcheck PROPERTIES INSTALL_RPATH "$ORIGIN/${VELTRA_LIBDIR_FROM_BINDIR}")
install(TARGETS veltra-podcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET veltra_frontend)
  install(TARGETS veltra_frontend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# pkg-config: relocatable, the prefix found from the .pc file's own folder.
set(VELTRA_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VELTRA_PREFIX_FROM_PKGCONFIG ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VELTRA_PREFIX_FROM_PKGCONFIG "${VELTRA_PREFIX_FROM_PKGCONFIG}")
configure_file(${CMAKE_SOURCE_DIR}/data/veltra.pc.in ${CMAKE_BINARY_DIR}/install/veltra.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/veltra.pc DESTINATION ${VELTRA_PKGCONFIG_DIR})

# udev reads its rules from <prefix>/lib/udev/rules.d only for the system's
# prefix; the README says how to install the rule system-wide otherwise.
set(VELTRA_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Where the pod's udev rule is installed")
install(FILES ${CMAKE_SOURCE_DIR}/data/70-veltra.rules DESTINATION ${VELTRA_UDEV_RULES_DIR})

# The desktop entry names the program by its installed path, known only at
# install time (cmake --install --prefix may move it).
if(TARGET veltra_frontend)
  set(desktop_in ${CMAKE_SOURCE_DIR}/data/veltra.desktop.in)
  set(desktop_out ${CMAKE_BINARY_DIR}/install/veltra.desktop)
  install(CODE "
    set(bindir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${bindir}\")
      set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
    endif()
    set(VELTRA_PROGRAM \"\${bindir}/Veltra\")
    configure_file(\"${desktop_in}\" \"${desktop_out}\" @ONLY)
  ")
  install(FILES ${desktop_out} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/data/veltra.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
endif()
