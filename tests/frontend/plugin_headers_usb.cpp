// libVeltraUSB.so's StartExtraction has the front end's call type.
#if __has_include("VeltraUSB.h")
#include "VeltraUSB.h"
#endif
#include "plugin_header_check.h"

VELTRA_CHECK_START_TYPE(StartUSB)
