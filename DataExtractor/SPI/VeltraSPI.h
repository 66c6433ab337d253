/*
 * VeltraSPI.h: the exports of libVeltraSPI.so (BusId 5).
 *
 * The plug-in streams the pod and decodes an SPI bus live: slave select SS
 * on the blue wire (0x40), SCLK on red (0x08), MOSI on yellow (0x10, the
 * column DATA1) and MISO on green (0x20, DATA2). After the header line
 * "Timestamp(secs),DATA1,DATA2,Notes" each pair of 8-bit words becomes one
 * line "<time>,<MOSI>,<MISO>," (hexadecimal, no leading zeros), stamped with
 * the time in seconds of the word's last clock edge; a slave-select edge that
 * starts a frame writes an empty line. The text goes to the ring and the
 * output file (the skeleton's exports, extractor_exports.h).
 */
#ifndef VELTRA_SPI_H
#define VELTRA_SPI_H

#include "extractor_exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a live extraction: prepares the pod (pod number 1234), stores the
 * settings, streams and starts the worker thread.
 *   rateCode  RateCode of the stream; the time stamps count its rate (24 MHz
 *             for a code outside the table, as the pod samples it)
 *   msbFirst  nonzero: the first bit of a word is its most significant bit
 *   edge      kept for the caller's argument layout, no effect: each data
 *             line is sampled on its own edge (mosiEdge, misoEdge)
 *   ssMask, sclkMask, mosiMask, misoMask
 *             no effect: the lines are fixed (0x40, 0x08, 0x10, 0x20)
 *   mosiEdge  nonzero: MOSI is sampled at rising SCLK edges, 0: falling
 *   misoEdge  the same for MISO. When a word of one line completes at an
 *             edge where the other line takes no bit, it has a line of its
 *             own, the other column blank ("<time>,<MOSI>,  ," or
 *             "<time>,  ,<MISO>,")
 *   ssLevel   0: SS active low, 1: active high, 2: a frame starts at either
 *             SS edge (the gate then passes SS high)
 *   flags     bit 0: decode only while SS is at its active level; bit 1: a
 *             frame starts at the SS edge of ssLevel; with bit 1 clear the
 *             first word boundary follows eight MOSI bits of 0 (the line
 *             "<time>,0,  ,Align Word Found")
 * 1 started; 0 when no pod could be prepared or the stream did not start. */
VELTRA_PLUGIN_API int32_t StartExtraction(uint32_t rateCode, uint32_t msbFirst, uint32_t edge,
                                          uint8_t ssMask, uint8_t sclkMask, uint8_t mosiMask,
                                          uint8_t misoMask, uint8_t mosiEdge, uint8_t misoEdge,
                                          uint8_t ssLevel, uint8_t flags);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_SPI_H */
