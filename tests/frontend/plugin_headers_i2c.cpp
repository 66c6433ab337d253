// libVeltraI2C.so's StartExtraction has the front end's call type.
#if __has_include("VeltraI2C.h")
#include "VeltraI2C.h"
#endif
#include "plugin_header_check.h"

VELTRA_CHECK_START_TYPE(StartI2C)
