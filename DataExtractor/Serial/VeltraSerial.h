/*
 * VeltraSerial.h: the exports of libVeltraSerial.so (BusId 4).
 *
 * The plug-in streams the pod and decodes a clocked synchronous serial link
 * live: SELECT on the blue wire (0x40), CLK on red (0x08), DATA1 on yellow
 * (0x10) and DATA2 on green (0x20). After the header line
 * "Timestamp(secs),DATA1,DATA2,Notes" each pair of words of 1 to 32 bits
 * becomes one line "<time>,<DATA1>,<DATA2>," (hexadecimal, no leading
 * zeros), stamped with the time in seconds of the word's last clock edge.
 * Word boundaries come from SELECT edges, each written as
 * "<time>,,,SELECT RISING" or "<time>,,,SELECT FALLING", or from an align
 * word seen on DATA1 ("<time>,<word>,  ,Align Word Found"). The text goes to
 * the ring and the output file (the skeleton's exports, extractor_exports.h).
 */
#ifndef VELTRA_SERIAL_H
#define VELTRA_SERIAL_H

#include "extractor_exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a live extraction: prepares the pod (pod number 1234), stores the
 * settings, streams and starts the worker thread.
 *   rateCode     RateCode of the stream; the time stamps count its rate (24
 *                MHz for a code outside the table, as the pod samples it)
 *   msbFirst     nonzero: the first bit of a word is its most significant bit
 *   clockEdge    nonzero: both data lines are sampled at rising CLK edges,
 *                0: at falling edges
 *   alignWord    the DATA1 word that marks the first word boundary when flags
 *                bit 1 is clear
 *   selectLevel  0: SELECT active low (frames start at its falling edge),
 *                1: active high (rising edge), 2: frames start at either edge
 *   flags        bit 0: decode only while SELECT is at its active level (high
 *                for selectLevel 2); bit 1: frames start at SELECT edges, else
 *                the align word sets the first boundary
 *   wordBits     bits per word, 1 to 32
 * 1 started; 0 when wordBits is outside 1 to 32 (nothing else happens), no
 * pod could be prepared or the stream did not start. */
VELTRA_PLUGIN_API int32_t StartExtraction(uint32_t rateCode, uint32_t msbFirst, uint32_t clockEdge,
                                          uint32_t alignWord, uint8_t selectLevel, uint8_t flags,
                                          uint8_t wordBits);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_SERIAL_H */
