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

/* The current sample buffer holds either SampleWords (bits 0-15 digital
 * channels 0-15, bits 16-23 the analog CH1 code, bits 24-31 the CH2 code) or,
 * in the SG form, two 16-bit samples a word (sample 2w in bits 16-31, sample
 * 2w + 1 in bits 0-15). */

/* Samples (32-bit words) that fit in the available physical memory less a
 * reserve of 32,000,000 bytes; at least 1,490,944. Saturates at 0xFFFF0000. */
VELTRA_API uint32_t GetMaxBufferSize(void);
/* The same in 16-bit samples; at least 2,981,888. Saturates at 0xFFFF0000. */
VELTRA_API uint32_t GetMaxBufferSizeSG(void);

/* A new buffer of n words, every word 0xCCCCCCCC, made the current buffer
 * with BigBufferLength = CaptureLength = n. Null, with nothing changed, when
 * n is not a multiple of 65,536 or the memory cannot be had. The buffer
 * belongs to the caller; free it with DeleteBuffer. */
VELTRA_API uint32_t* MakeBuffer(uint32_t n);
/* As MakeBuffer for n 16-bit samples: n / 2 words. */
VELTRA_API uint32_t* MakeBufferSG(uint32_t n);
/* Frees a buffer of MakeBuffer or MakeBufferSG: 1, or 0 for null. Deleting
 * the current buffer leaves no current buffer (length 0). */
VELTRA_API int32_t DeleteBuffer(uint32_t* p);

/* Word i of the current buffer; the last word for i at or beyond the end; 0
 * for an empty buffer. */
VELTRA_API int32_t LoggedData(uint32_t i);
/* 16-bit sample i of an SG buffer (0 to 65,535); clamped as LoggedData. */
VELTRA_API int32_t LoggedDataSG(uint32_t i);
/* Analog code of sample i: ch 1 gives CH1, any other ch CH2. 0 for a negative
 * i or an empty buffer; i at or beyond the end reads the last sample. */
VELTRA_API int32_t ScopeData(int32_t i, uint32_t ch);

/* Software trigger search over channels 0-7 of the current buffer. steps
 * holds n (mask, value) byte pairs; a step matches sample j when
 * (sample AND mask) = value. Forward: the index after the match of the last
 * step, searching from pos. Backward (forward 0): the index after the last
 * complete sequence that ends before pos - 1. -1 when not found. */
VELTRA_API int32_t SearchForTrigger(const uint8_t* steps, uint32_t n, uint32_t pos,
                                    uint32_t forward);

/* Test patterns over the whole current buffer; CaptureLength becomes
 * BigBufferLength. Both return 1. */
VELTRA_API int32_t DemoData(void);
VELTRA_API int32_t DemoData16(void);

/* Zeroes the first BigBufferLength words of the second buffer, when there is
 * one. Returns 1. */
VELTRA_API int32_t ClearScopeData(void);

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
