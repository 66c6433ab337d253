/*
 * VeltraI2S.h: the exports of libVeltraI2S.so (BusId 10).
 *
 * The plug-in streams the pod and decodes an audio link of the I2S family
 * live: the bit clock, the word select and one data line (the front end puts
 * BCLK on the red wire 0x08, DATA on yellow 0x10 and WS on blue 0x40). Words
 * of 8 to 32 bits are taken at the rising clock edges and each frame becomes
 * one line "\n<time>,<first word>,<second word>" (hexadecimal without leading
 * zeros), stamped with the time in seconds of the first word's last bit. The
 * first word is the left channel's: WS low in I2S timing, WS high in
 * left-justified timing. The text goes to the ring and the output file (the
 * skeleton's exports, extractor_exports.h).
 */
#ifndef VELTRA_I2S_H
#define VELTRA_I2S_H

#include "extractor_exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a live extraction: prepares the pod, stores the settings, streams and
 * starts the worker thread.
 *   rateCode     RateCode of the stream; the time stamps count its rate (24
 *                MHz for a code outside the table, as the pod samples it)
 *   pod          pod number, passed on to the driver
 *   clockMode    ClockMode of the stream (the front end: 2, raw pod bytes)
 *   wsMask, clockMask, dataMask
 *                the sample bits of WS, BCLK and DATA
 *   unused7      no effect
 *   bytesPerChannel
 *                the word size in bytes, 1 to 4 (8 to 32 bits)
 *   mode         0: left-justified; nonzero: I2S, the value being the number of
 *                rising clock edges after a WS change before a word's first
 *                bit (1 in standard I2S)
 *   msbFirst     nonzero: a word's first bit is its most significant bit
 * A word goes to the channel of the WS level at its first bit.
 * 1 started; 0 when no pod could be prepared or the stream did not start. */
VELTRA_PLUGIN_API int32_t StartExtraction(uint32_t rateCode, uint32_t pod, uint32_t clockMode,
                                          uint8_t wsMask, uint8_t clockMask, uint8_t dataMask,
                                          uint8_t unused7, uint8_t bytesPerChannel, uint8_t mode,
                                          uint8_t msbFirst);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_I2S_H */
