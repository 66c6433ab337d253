// libVeltra1Wire.so's StartExtraction has the front end's call type.
#if __has_include("Veltra1Wire.h")
#include "Veltra1Wire.h"
#endif
#include "plugin_header_check.h"

VELTRA_CHECK_START_TYPE(Start1Wire)
