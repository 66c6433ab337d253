/*
 * VeltraSMBus.h: the exports of libVeltraSMBus.so, the I2C plug-in built with
 * BusId 7. Same functions, arguments and output as libVeltraI2C.so.
 */
#ifndef VELTRA_SMBUS_H
#define VELTRA_SMBUS_H

#include "VeltraI2C.h"

#endif /* VELTRA_SMBUS_H */
