/*
 * VeltraUSB.h: the exports of libVeltraUSB.so (BusId 2).
 *
 * The plug-in monitors a low-speed (1.5 Mbit/s, streamed at 8 MHz) or
 * full-speed (12 Mbit/s, streamed at 24 MHz) USB link with D+ on the yellow
 * wire (0x10) and D- on the green wire (0x20). Each transaction becomes one
 * comma-separated line in the ring and the output file (the skeleton's
 * exports, extractor_exports.h): the token with its time, address and
 * endpoint, the standard request of a SETUP, the DATA0/DATA1 packet with its
 * bytes, and the handshake.
 */
#ifndef VELTRA_USB_H
#define VELTRA_USB_H

#include "extractor_exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a live extraction: prepares the pod (BusId 2), writes the header
 * "FullSpeed\n" or "LowSpeed\n", resets the decoder with the options
 * (USBDecodeLiveReset), streams at 24 MHz (full speed) or 8 MHz (low speed)
 * and starts the worker thread, which takes each block into the second half
 * of the sample window, decodes and moves it into the first half.
 *   pod             pod number, passed on to the driver
 *   the rest        as for USBDecodeLiveReset
 * 1 started; 0 when no pod could be prepared or the stream did not start. */
VELTRA_PLUGIN_API int32_t StartExtraction(uint32_t pod, uint8_t fullSpeed, uint8_t showSof,
                                          uint8_t decimal, uint8_t unused5, uint8_t raw,
                                          uint8_t unused7, uint8_t unused8, uint8_t timestamps,
                                          uint32_t endpointFilter, uint32_t addressFilter);

/* Resets the live decoder: stores the options, fills the 131,072-byte sample
 * window with 0xFF, sets the idle line state (D+ high, D- low), the resume
 * point and the sample counter to 0. The SETUP flag and the last token's
 * address and endpoint are kept. Returns a null pointer.
 *   fullSpeed       nonzero: 12 Mbit/s at 24 MHz; 0: 1.5 Mbit/s at 8 MHz
 *   showSof         nonzero: SOF packets are printed
 *   decimal         nonzero: data bytes as ",%03d", else ",%02X"
 *   unused5         stored, no effect
 *   raw             nonzero: data bytes go to the ring as bytes, not text
 *   unused7         stored, no effect
 *   unused8         stored, no effect
 *   timestamps      nonzero: token and SOF texts carry the time in seconds
 *   endpointFilter  999: any endpoint; else only traffic of this endpoint
 *   addressFilter   999: any address; else only traffic of this address */
VELTRA_PLUGIN_API uint8_t* USBDecodeLiveReset(uint8_t fullSpeed, uint8_t showSof, uint8_t decimal,
                                              uint8_t unused5, uint8_t raw, uint8_t unused7,
                                              uint8_t unused8, uint8_t timestamps,
                                              uint32_t endpointFilter, uint32_t addressFilter);

/* Decodes the packets that start in the first half of the sample window,
 * following them into the second half, and carries the state to the next
 * call (after which the caller moves the second half into the first).
 * Returns a null pointer. */
VELTRA_PLUGIN_API uint8_t* USBDecodeLive(void);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_USB_H */
