/*
 * extractor_exports.h: the exports that every live-extractor plug-in shares.
 *
 * Each plug-in (libVeltraUSB.so, libVeltraI2C.so, ...) carries its own copy of
 * the skeleton and exports these functions under the same names, plus
 * its own StartExtraction (and, for some buses, its live decoder), declared in
 * the plug-in's public header, which includes this one.
 *
 * C linkage and fixed-width types: the caller binds each function by name.
 * Results are 1 for success and 0 for failure unless stated otherwise.
 *
 * StartExtraction and StopExtraction may be called from any thread: they are
 * served one at a time, and a start while a run still goes ends that run
 * first.
 */
#ifndef VELTRA_EXTRACTOR_EXPORTS_H
#define VELTRA_EXTRACTOR_EXPORTS_H

#include <stdint.h>

#if defined(__GNUC__)
#define VELTRA_PLUGIN_API __attribute__((visibility("default")))
#else
#define VELTRA_PLUGIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Stops the stream and the worker thread; the text stays in the ring and the
 * output file stays open. Always 1; returns at once when nothing runs. */
VELTRA_PLUGIN_API int32_t StopExtraction(void);

/* Copies up to length bytes of waiting text into buffer (never more than are
 * waiting). 0 when the ring is empty (buffer untouched), else 1. */
VELTRA_PLUGIN_API uint8_t GetNextData(uint8_t* buffer, uint32_t length);

/* Bytes of text waiting in the ring. */
VELTRA_PLUGIN_API uint32_t ExtractionBufferCount(void);

/* Room left in the ring, in bytes. */
VELTRA_PLUGIN_API uint32_t ExtractionBufferLeft(void);

/* 2: the driver's stream ring dropped a block since the last call;
 * 1: the text ring refused a text since the last call; 0: neither.
 * Each event is reported once, the driver's first. */
VELTRA_PLUGIN_API uint8_t ExtractBufferOverflow(void);

/* Creates or truncates the output text file (CR LF line ends). A file still
 * open is closed first. While open, the file holds an exclusive advisory lock
 * (flock): a file that another extraction is writing is refused and left
 * untouched. Only a regular file (or a new one) is opened: a FIFO, a device
 * or a socket is refused at once. 1 opened, 0 failed (text then goes to the
 * ring only). May be called while an extraction runs: the worker's writes go
 * to the new file from then on. */
VELTRA_PLUGIN_API int32_t OpenVeltraFile(const char* path);

/* Writes length bytes to the output file only. Bytes written; 0 with no file
 * or when writing the file has failed. */
VELTRA_PLUGIN_API int32_t WriteDataToVeltraFile(const char* data, uint32_t length);

/* Flushes and closes the output file (also while an extraction runs: a write
 * in progress is finished first). 1 closed with every write of the file
 * done; 0 when no file was open, or when a write failed (the file is closed
 * all the same, holding what was written before the failure). */
VELTRA_PLUGIN_API int32_t CloseVeltraFile(void);

/* The output file's health, for a caller to poll while a run goes on: 0 while
 * every write of the file opened last has succeeded, else the system's error
 * number (errno: ENOSPC for a full disk, EIO, ...) of the first write that
 * failed. The first failure stops the extraction (no more text reaches the
 * ring or the file) and the file keeps the bytes written before it. When held
 * is not null it receives the bytes that the file holds (at the failure, or
 * now). Kept after CloseVeltraFile, until the next OpenVeltraFile. */
VELTRA_PLUGIN_API int32_t VeltraFileError(uint64_t* held);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_EXTRACTOR_EXPORTS_H */
