/*
 * Veltra1Wire.h: the exports of libVeltra1Wire.so (BusId 8).
 *
 * The plug-in streams the pod and decodes a 1-Wire bus live (the front end
 * puts DQ on the yellow wire, 0x10, at 4 MHz). It measures the low pulses of
 * the line: a reset (a low of 456 us or more, so that the standard's
 * shortest, 480 us, counts even from a master whose clock runs fast) starts
 * a line "\n<time>," stamped with the time in seconds at which the reset
 * pulse ended; after the presence pulse (at least 60 us) each slot gives one
 * bit, DQ 15 us after the slot's falling edge, and every byte follows as two
 * upper-case hexadecimal digits and a comma, least significant bit received
 * first. The text goes to the ring and the output file (the skeleton's
 * exports, extractor_exports.h).
 */
#ifndef VELTRA_1WIRE_H
#define VELTRA_1WIRE_H

#include "extractor_exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a live extraction: prepares the pod, stores the settings and the
 * three lengths that follow from the rate, puts the decoder in wait for a
 * reset, streams and starts the worker thread.
 *   rateCode    RateCode of the stream, whose rate times the lengths (24 MHz
 *               for a code outside the table, as the pod samples it)
 *   pod         pod number, passed on to the driver
 *   clockMode   ClockMode of the stream (the front end: 2, raw pod bytes)
 *   dataMask    the sample bit of DQ
 *   unused5     no effect
 *   timestamps  nonzero: a reset line begins with its time, else with "\n" only
 * 1 started; 0 when no pod could be prepared or the stream did not start. */
VELTRA_PLUGIN_API int32_t StartExtraction(uint32_t rateCode, uint32_t pod, uint32_t clockMode,
                                          uint8_t dataMask, uint8_t unused5, uint8_t timestamps);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_1WIRE_H */
