# The libraries that the front end loads at run time, as far as they are built
# in this tree: the driver and every plug-in.
set(VELTRA_FRONTEND_RUNTIME_LIBRARIES veltra)
foreach(plugin IN ITEMS Veltra1Wire VeltraAsync VeltraCAN VeltraI2C VeltraI2S VeltraSerial VeltraSMBus VeltraSPI VeltraUSB)
  if(TARGET ${plugin})
    list(APPEND VELTRA_FRONTEND_RUNTIME_LIBRARIES ${plugin})
  endif()
endforeach()
