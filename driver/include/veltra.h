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

/* The USB device object of the platform layer: opaque to C, the class
 * veltra::usb::Device in C++. */
#ifdef __cplusplus
namespace veltra::usb {
class Device;
}
typedef veltra::usb::Device VeltraUSBDevice;
#else
typedef struct VeltraUSBDevice VeltraUSBDevice;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Pod link and raw transfers ---------------------------------------- */

/* Writes the release number (PodId) of each attached pod to ids[0], ids[1],
 * ... in device order and returns their number. ids holds one entry per pod
 * that can be attached (at most 255); NULL only counts. An open pod object
 * is not disturbed. */
VELTRA_API int32_t EnumerateKQPods(uint32_t* ids);
/* Makes the pod object refer to an open pod: 1, or 0 when no device has the
 * pod's ids (the device examined last then stays open). pod: not used. */
VELTRA_API int32_t OpenKQPod(uint32_t pod);
/* Deletes the pod objects; the next OpenKQPod makes a new one. Always 1. */
VELTRA_API int32_t ClosePod(void);
/* Devices of the pod's class now present (pods or not), or 900 before the
 * first OpenKQPod. */
VELTRA_API int32_t StillThere(void);
/* The plug-ins' preparation before streaming: builds the channel tables,
 * opens the pod, selects alternate setting 1 when only the control endpoint
 * is there, clears the transfer buffers. 1 ready, 0 no pod. pod, bus: not
 * used. */
VELTRA_API int32_t InitializeKQExtractor(uint32_t pod, uint32_t bus);
/* The host's preparation: builds the channel tables, opens the pod, selects
 * alternate setting 0, fills the transfer buffers with 0x69. 1 ready, 0 no
 * pod. pod: not used. */
VELTRA_API int32_t InitializeKQPod(uint32_t pod);
/* Sends len bytes to OUT endpoint ep (1, 2, 4, 6 or 8) of the pod, selecting
 * alternate setting 1 first when 0 is current; time-out 1,000 ms. 1 sent,
 * 0 failed (also for any other ep or an endpoint the setting lacks). */
VELTRA_API int32_t BulkOut(uint8_t ep, uint32_t len, uint8_t* buf);
/* Reads up to len bytes from IN endpoint 0x80 + ep (ep 1, 2, 4, 6 or 8) of
 * the caller's device object dev, in its current alternate setting; time-out
 * 1,000 ms. 1 received, 0 failed. */
VELTRA_API int32_t BulkIn(VeltraUSBDevice* dev, uint8_t ep, uint32_t len, uint8_t* buf);
/* Vendor request req to the pod (host to device) with value and index (low
 * 16 bits each; note the order: index first) and len bytes from buf. The
 * outcome, 1 or 0, is also kept as the driver's last control status. */
VELTRA_API int32_t ControlOut(uint8_t req, uint32_t index, uint32_t value, uint32_t len, uint8_t* buf);
/* The same from device to host on the caller's object dev: len bytes into
 * buf. */
VELTRA_API int32_t ControlIn(VeltraUSBDevice* dev, uint8_t req, uint32_t index, uint32_t value, uint32_t len,
                             uint8_t* buf);
/* A device object of the caller's own for BulkIn, ControlIn and the firmware
 * functions that take one, on the driver's bus, with device 0 open when
 * present. Delete it with
 * DeleteUSBDevice. */
VELTRA_API VeltraUSBDevice* CreateUSBDevice(void);
VELTRA_API void DeleteUSBDevice(VeltraUSBDevice* dev);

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

/* ---- Packet tables and merges ------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_H */
