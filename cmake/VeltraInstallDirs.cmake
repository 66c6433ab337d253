# Where an installed Veltra keeps its files (GNUInstallDirs), and the paths
# between them that the binaries follow at run time, so that an installed
# tree works from any prefix:
#   VELTRA_INSTALL_PLUGINDIR      the plug-ins and the simulator library
#   VELTRA_LIBDIR_FROM_BINDIR     the library folder, seen from the programs
#   VELTRA_PLUGINDIR_FROM_BINDIR  the plug-in folder, seen from the programs
#   VELTRA_PLUGINDIR_FROM_LIBDIR  the plug-in folder, seen from libveltra.so
#   VELTRA_LIBDIR_FROM_PLUGINDIR  the library folder, seen from the plug-ins
# In the build tree every binary sits in one folder instead.
include(GNUInstallDirs)

set(VELTRA_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/veltra/plugins)
set(VELTRA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/veltra)
file(RELATIVE_PATH VELTRA_LIBDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH VELTRA_PLUGINDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/veltra/plugins)
file(RELATIVE_PATH VELTRA_PLUGINDIR_FROM_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/veltra/plugins)
file(RELATIVE_PATH VELTRA_LIBDIR_FROM_PLUGINDIR ${CMAKE_INSTALL_FULL_LIBDIR}/veltra/plugins
     ${CMAKE_INSTALL_FULL_LIBDIR})
