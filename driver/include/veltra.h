/*
 * veltra.h: the exported functions of the pod driver library libveltra.so.
 *
 * Every export has C linkage and fixed-width argument types: where the pod's
 * original interface spoke of unsigned int or unsigned long, the width is
 * 32 bits (uint32_t). Functions return 1 for success and 0 for failure unless
 * their comment says otherwise. All state is process-wide: one pod and one
 * activity at a time.
 *
 * The file is grouped by family. Keep each family's declarations in its own
 * section.
 */
#ifndef VELTRA_H
#define VELTRA_H

#include <stdint.h>

#if defined(__GNUC__)
#define VELTRA_API __attribute__((visibility("default")))
#else
#define VELTRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Pod link and raw transfers ---------------------------------------- */

/* ---- Firmware images, download, EEPROM and modes ----------------------- */

/* ---- Streaming --------------------------------------------------------- */

/* ---- Sample buffers ---------------------------------------------------- */

/* ---- Buffer editing and undo ------------------------------------------- */

/* ---- Display scaling --------------------------------------------------- */

/* ---- Sample files ------------------------------------------------------ */

/* ---- Settings files ---------------------------------------------------- */

/* ---- Offline decoders -------------------------------------------------- */

/* ---- Packet presenter -------------------------------------------------- */

/*
 * Opens (creates or truncates) packetFile, returns the presenter's tables to
 * their start values and parses the protocol description file protocolFile.
 * 1 on success; 0 with a message in errorText (room for 2,000 characters)
 * when the packet file cannot be opened or the protocol file is wrong.
 */
VELTRA_API int32_t InitializePacketPresenter(const char *protocolFile, const char *packetFile, char *errorText);

/*
 * Appends one entry to stream 0-6 (the decoders feed stream 0) and prints
 * every packet it completes. data holds the data bits right-aligned (first bit
 * is bit bits-1) or, with isEvent 1, the bus event code; bits is 0 to 8;
 * channel 1 is X and 2 is Y; textOffset is DecodeTextOffset when sent.
 * Always returns 0, also when a full ring dropped the entry.
 */
VELTRA_API int32_t SendDataStream(int32_t stream, uint32_t sampleIndex, uint8_t data, uint8_t bits, uint8_t channel,
                                  uint8_t isEvent, uint32_t textOffset);

/* Closes the packet file. Returns 1. */
VELTRA_API int32_t ClosePacketPresenter(void);

/* ---- Packet tables and merges ------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_H */
