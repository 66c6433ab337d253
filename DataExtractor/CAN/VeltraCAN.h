/*
 * VeltraCAN.h: the exports of libVeltraCAN.so (BusId 9).
 *
 * The plug-in monitors a CAN bus on the receive line of a transceiver, on the
 * yellow wire (0x10): high recessive, low dominant. The pod streams at 8 MHz
 * whatever the bit rate. Each frame becomes one text in the ring and the
 * output file (the skeleton's exports, extractor_exports.h): its time, the
 * identifier, the RTR bit, the control field (with the length code as sent),
 * up to eight data bytes, the CRC and the ACK slot. In the front end's mode
 * (csv with time stamps), under the header
 *     "\nTimestamp,ID,RTR,Length,Data1,...,Data8,CRC,ACK"
 * a frame reads e.g. "\n0.012345,123,0,02,DE,AD,,,,,,,1A2B,0".
 *
 * Classic CAN carries eight data bytes for a length code of 9 to 15 and none
 * in a remote frame: the CRC and the ACK slot are read after those bytes.
 */
#ifndef VELTRA_CAN_H
#define VELTRA_CAN_H

#include "extractor_exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts monitoring. Returns 1 started; 0 when the pod could not be prepared
 * or the bit rate is unusable at 8 MHz (0, above 6,000,000 bit/s, or
 * 2,147,483,648 and above); nothing is started then. The other arguments are
 * those of CANDecodeLiveReset. */
VELTRA_PLUGIN_API int32_t StartExtraction(uint32_t pod, uint32_t bitRate, uint8_t showErrors,
                                          uint8_t unused4, uint8_t unused5, uint8_t raw,
                                          uint8_t csv, uint8_t spaced, uint8_t timestamps,
                                          uint32_t maxId, uint32_t minId);

/* Resets the live decoder: stores the options, fills the 131,072-byte sample
 * window with 0xFF (an idle bus), sets the resume point and the sample
 * counter to 0 and writes the header of the output mode. Returns a null
 * pointer.
 *   bitRate     bits per second of the bus
 *   showErrors  nonzero: "[Error]\n" and "[Overload]\n" are written for seven
 *               dominant bits in a row (after a recessive bit of the frame,
 *               or without one)
 *   unused4/5   stored, no effect
 *   raw         nonzero: data bytes go to the ring as bytes, not text
 *   csv         nonzero: comma-separated columns (wins over spaced)
 *   spaced      nonzero: blank-separated columns; with neither, labelled text
 *   timestamps  nonzero: each frame begins a new line with its time; without
 *               time stamps each frame ends its line instead
 *   maxId/minId frames with an identifier outside [minId, maxId] print nothing */
VELTRA_PLUGIN_API uint8_t* CANDecodeLiveReset(uint32_t bitRate, uint8_t showErrors, uint8_t unused4,
                                              uint8_t unused5, uint8_t raw, uint8_t csv,
                                              uint8_t spaced, uint8_t timestamps, uint32_t maxId,
                                              uint32_t minId);

/* Decodes the frames that start in the first half of the sample window,
 * following them into the second half, and carries the resume point to the
 * next call (after which the caller moves the second half into the first).
 * Returns a null pointer. */
VELTRA_PLUGIN_API uint8_t* CANDecodeLive(void);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_CAN_H */
