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

/* The live road: blocks of 65,536 raw pod bytes through the stream ring of
 * 400 slots (at most 399 filled). rate is a RateCode (sample rate in MHz
 * times 10 plus 7; any code outside the table runs at 24 MHz); mode is a
 * ClockMode (2: the pod's own clock, raw blocks; 1 and 4 to 9: an external
 * clock mode, blocks in channel order). Returns 1 streaming, 0 when the
 * firmware could not be loaded or did not answer, or the mode has no image.
 * trig, ntrig and buf have no effect; len becomes BigBufferLength, post
 * rounded down to a multiple of 65,536 becomes Poststore. */
VELTRA_API int32_t StartStreamingCapture(uint32_t rate, uint32_t mode, const uint8_t* trig,
                                         int32_t ntrig, uint8_t* buf, uint32_t len,
                                         uint32_t post);
/* The 16-channel form: two bytes a sample in mode 2. trig points to ntrig
 * (mask, value) pairs of 32-bit words, of which the first 8 become the
 * trigger steps; buf becomes the SampleBuffer. */
VELTRA_API int32_t StartStreamingCapture16(uint32_t rate, uint32_t mode, const uint32_t* trig,
                                           int32_t ntrig, uint32_t* buf, uint32_t len,
                                           uint32_t post);
/* Copies the oldest block (always 65,536 bytes) to dst: 1, or 0 with dst
 * untouched when the ring is empty. Never blocks. */
VELTRA_API uint8_t GetNextStreamBuffer(uint8_t* dst);
/* Filled slots, 0 to 399. */
VELTRA_API uint32_t StreamBufferCount(void);
/* Room, 0 to 399. */
VELTRA_API uint32_t StreamBuffersLeft(void);
/* 1 once when blocks were lost (dropped for want of room, or never whole
 * from the pod) since the last call, else 0. */
VELTRA_API int8_t StreamBufferOverflow(void);
/* Ends the stream (STOP command and 500 ms in the external clock modes) and
 * returns 1 once the reader thread has ended, or after about a second when it
 * does not. Blocks still in the ring can be taken until the next start. */
VELTRA_API int32_t StopStream(void);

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

/* In-place edits of the current sample buffer. The range functions clamp
 * their indices: one at or above BigBufferLength becomes BigBufferLength - 1,
 * then a negative one 0, then the ends are ordered; both ends are included.
 * With no samples in the buffer nothing is read or written. */

/* Word i becomes v: 1, or 0 with no buffer or i past the end. */
VELTRA_API int32_t SetData(uint32_t i, uint32_t v);
/* 16-bit sample i of an SG buffer becomes bits 0-15 of v: 1, or 0. */
VELTRA_API int32_t SetDataSG(uint32_t i, uint32_t v);
/* Sets (level not 0) or clears bit (ch mod 32) in samples a to b: 1, or 0
 * when there is no sample to edit. */
VELTRA_API int32_t SetBlockData(int32_t a, int32_t b, uint8_t ch, uint8_t level);
/* As SetBlockData over the 16-bit samples of an SG buffer; ch 0-15 names the
 * channel in either half of a word. */
VELTRA_API int32_t SetBlockDataSG(int32_t a, int32_t b, uint8_t ch, uint8_t level);

/* Undo and clipboard files, little-endian: first index (int32), last index
 * (int32), then the words first to last (uint32 each). */

/* Saves samples a to b into the file at path: 1, or 0 when the file could not
 * be written in full or the buffer holds no sample. */
VELTRA_API int32_t SaveUndo(const char* path, int32_t a, int32_t b);
/* The same, for the clipboard file that Paste reads. */
VELTRA_API int32_t Copy(const char* path, int32_t a, int32_t b);
/* Puts the saved words back at their own indices, as far as they still lie in
 * the buffer; returns the number of words restored, 0 when the file cannot be
 * opened. */
VELTRA_API int32_t Undo(const char* path);
/* Reads the saved words into the buffer from index at (clamped into the
 * buffer), never past its end; returns the number of words read, 0 when the
 * file cannot be opened. */
VELTRA_API int32_t Paste(const char* path, int32_t at);

/* ---- Display scaling --------------------------------------------------- */

/* One value per screen column for a waveform view of the caller's buffer,
 * drawing the first CaptureLength words. start is the sample at the left edge
 * of column 0 (negative moves sample 0 to the right); cols the number of
 * columns; each output array receives exactly cols entries.
 *
 * Digital forms: one byte per column in each of the 16 channel arrays
 * (d[0] channel 0 ... d[15] channel 15): 0 low, 1 high, 2 changing within the
 * column or no data. Analog forms: the smallest and largest code of the chosen
 * channel (ch 1 CH1, any other CH2) per column; 256 in both means no data.
 * A per and zoom of 0, or a ratio of 0, draws nothing: every column gets the
 * no-data value. */

/* per samples a column (per not 0), or zoom columns a sample. */
VELTRA_API void ScaleDataToScreen(const uint32_t* buffer, uint8_t* d0, uint8_t* d1, uint8_t* d2,
                                  uint8_t* d3, uint8_t* d4, uint8_t* d5, uint8_t* d6, uint8_t* d7,
                                  uint8_t* d8, uint8_t* d9, uint8_t* d10, uint8_t* d11,
                                  uint8_t* d12, uint8_t* d13, uint8_t* d14, uint8_t* d15,
                                  int32_t start, uint32_t cols, uint32_t per, uint32_t zoom);
/* The same over an SG buffer (two 16-bit samples a word); per is even. */
VELTRA_API void ScaleDataToScreenSG(const uint32_t* buffer, uint8_t* d0, uint8_t* d1, uint8_t* d2,
                                    uint8_t* d3, uint8_t* d4, uint8_t* d5, uint8_t* d6,
                                    uint8_t* d7, uint8_t* d8, uint8_t* d9, uint8_t* d10,
                                    uint8_t* d11, uint8_t* d12, uint8_t* d13, uint8_t* d14,
                                    uint8_t* d15, int32_t start, uint32_t cols, uint32_t per,
                                    uint32_t zoom);
/* ratio / 1024 samples a column. */
VELTRA_API void ScaleDataToScreenNew(const uint32_t* buffer, uint8_t* d0, uint8_t* d1, uint8_t* d2,
                                     uint8_t* d3, uint8_t* d4, uint8_t* d5, uint8_t* d6,
                                     uint8_t* d7, uint8_t* d8, uint8_t* d9, uint8_t* d10,
                                     uint8_t* d11, uint8_t* d12, uint8_t* d13, uint8_t* d14,
                                     uint8_t* d15, int32_t start, uint32_t cols, uint32_t ratio);
/* The same over an SG buffer. */
VELTRA_API void ScaleDataToScreenNewSG(const uint32_t* buffer, uint8_t* d0, uint8_t* d1,
                                       uint8_t* d2, uint8_t* d3, uint8_t* d4, uint8_t* d5,
                                       uint8_t* d6, uint8_t* d7, uint8_t* d8, uint8_t* d9,
                                       uint8_t* d10, uint8_t* d11, uint8_t* d12, uint8_t* d13,
                                       uint8_t* d14, uint8_t* d15, int32_t start, uint32_t cols,
                                       uint32_t ratio);
/* Analog minimum and maximum, ratio / 1024 samples a column. */
VELTRA_API void ScaleScopeDataToScreenNew(const uint32_t* buffer, uint32_t ch, uint32_t* minimum,
                                          uint32_t* maximum, int32_t start, uint32_t cols,
                                          uint32_t ratio);
/* Analog minimum and maximum, ratio / 3500 samples a column, aligned on the
 * analog trigger: the call with ch equal to ref works out the shift (in
 * columns, written to *shift) from the samples around TriggerIndex, and a
 * following call for the other channel with the same ref moves by the same
 * shift. enable 0 turns the alignment off. */
VELTRA_API void ScaleScopeDataToScreenVeryNew(const uint32_t* buffer, uint32_t ch, uint32_t ref,
                                              uint32_t* minimum, uint32_t* maximum, int32_t start,
                                              uint32_t cols, uint32_t ratio, int32_t* shift,
                                              int32_t enable);

/* ---- Sample files ------------------------------------------------------ */

/* ---- Settings files ---------------------------------------------------- */

/* ---- Offline decoders -------------------------------------------------- */

/* ---- Packet presenter -------------------------------------------------- */

/* ---- Packet tables and merges ------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_H */
