// libVeltraCAN.so's StartExtraction has the front end's call type.
#if __has_include("VeltraCAN.h")
#include "VeltraCAN.h"
#endif
#include "plugin_header_check.h"

VELTRA_CHECK_START_TYPE(StartCAN)
