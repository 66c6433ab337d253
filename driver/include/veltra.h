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

/* ---- Packet tables and merges ------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_H */
