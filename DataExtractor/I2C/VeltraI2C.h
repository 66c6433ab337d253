/*
 * VeltraI2C.h: the exports of libVeltraI2C.so (BusId 6). libVeltraSMBus.so
 * (BusId 7) is built from the same sources and has the same exports.
 *
 * The plug-in streams the pod at 16 MHz and decodes a two-wire bus live: START
 * and STOP markers, the bytes, the direction of the first byte after each
 * START and the not-acknowledged bytes, as comma- or blank-separated text in
 * the ring and the output file (the skeleton's exports, extractor_exports.h).
 */
#ifndef VELTRA_I2C_H
#define VELTRA_I2C_H

#include "extractor_exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a live extraction: prepares the pod, resets the decoder with the
 * options, streams at 16 MHz and starts the worker thread.
 *   pod        pod number, passed on to the driver
 *   showNack   nonzero: a not-acknowledged byte is followed by "NACK,"
 *   decimal    nonzero: bytes as three decimal digits, else two hex digits
 *   unused4    stored, no effect
 *   raw        nonzero: bytes go to the ring as single bytes (not to the file)
 *   csv        nonzero: a byte's text ends with ",", else with a blank
 *   unused7    stored, no effect
 *   timestamps nonzero: a START on an idle bus begins a new line with its time
 *   sdaMask    the raw sample bit of SDA (yellow wire 0x10)
 *   sclMask    the raw sample bit of SCL (red wire 0x08)
 * 1 started; 0 when no pod could be prepared or the stream did not start. */
VELTRA_PLUGIN_API int32_t StartExtraction(uint32_t pod, uint8_t showNack, uint8_t decimal,
                                          uint8_t unused4, uint8_t raw, uint8_t csv,
                                          uint8_t unused7, uint8_t timestamps, uint32_t sdaMask,
                                          uint32_t sclMask);

/* Stores the options (sampleRate: samples per second, the divisor of the time
 * stamps; the rest as for StartExtraction), fills the stream block with 0xFF
 * and puts the decoder into its idle state. Returns a null pointer. */
VELTRA_PLUGIN_API uint8_t* I2CDecodeLiveReset(uint32_t sampleRate, uint8_t showNack,
                                              uint8_t decimal, uint8_t unused4, uint8_t raw,
                                              uint8_t csv, uint8_t unused7, uint8_t timestamps,
                                              uint32_t sdaMask, uint32_t sclMask);

/* Decodes the 65,536 samples of the stream block, continuing the state of the
 * previous call. Returns a null pointer. */
VELTRA_PLUGIN_API uint8_t* I2CDecodeLive(void);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_I2C_H */
