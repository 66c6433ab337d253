/*
 * veltra.h: the exported functions of the pod driver library libveltra.so.
 *
 * Every export has C linkage and fixed-width argument types: where the pod's
 * original interface spoke of unsigned int or unsigned long, the width is
 * 32 bits (uint32_t). Functions return 1 for success and 0 for failure unless
 * their comment says otherwise. All state is process-wide: one pod and one
 * activity at a time.
 *
 * Threads: the starts and stops of every activity, and the calls that open,
 * close, prepare or reload the pod (OpenKQPod, ClosePod, InitializeKQExtractor,
 * InitializeKQPod, SetMode, the EEPROM calls, DownloadFirmwareDigital), may be
 * called from any thread; they are served one at a time, and each first ends
 * the activity that is running. Other calls are not serialised: a caller
 * that makes them from several threads serialises them itself.
 *
 * Every function that reads a file the caller names (sample, settings, undo
 * and clipboard files, protocol description files, packet files and the
 * merges' inputs) reads regular files only: a folder, a device such as
 * /dev/zero or a pipe counts as a file that cannot be opened, and so does a
 * file whose reading fails. Their bounds on size are stated with each.
 *
 * RateCodes: a sample rate in MHz times 10 plus 7 (17, 27, 37, 47, 67, 87,
 * 127, 167, 247 for 1, 2, 3, 4, 6, 8, 12, 16 and 24 MHz). The functions that
 * start the pod take any code: one outside the table is run at the pod's
 * fallback rate, 24 MHz where the pod samples (the streaming starts,
 * StartCapture, TestIt, StartPulseCount) and 16 MHz where it plays a pattern
 * (the generator starts); the plug-ins time such a stream at 24 MHz. The
 * offline decoders, which time a recording, refuse such a code.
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
 * outcome, 1 or 0, is also kept as the driver's last control status; 0
 * without sending for len above 65,535 or a NULL buf with len above 0. */
VELTRA_API int32_t ControlOut(uint8_t req, uint32_t index, uint32_t value, uint32_t len,
                              uint8_t* buf);
/* The same from device to host on the caller's object dev: len bytes into
 * buf. */
VELTRA_API int32_t ControlIn(VeltraUSBDevice* dev, uint8_t req, uint32_t index, uint32_t value,
                             uint32_t len, uint8_t* buf);
/* A device object of the caller's own for BulkIn, ControlIn and the firmware
 * functions that take one, on the driver's bus, with device 0 open when
 * present. Delete it with
 * DeleteUSBDevice. */
VELTRA_API VeltraUSBDevice* CreateUSBDevice(void);
VELTRA_API void DeleteUSBDevice(VeltraUSBDevice* dev);

/* ---- Firmware images, download, EEPROM and modes ----------------------- */

/* Holds the 8051 of the pod that dev holds open in reset (hold 1) or lets it
 * run (hold 0): a control write to the CPU control register 0xE600.
 * 1 ok, 4 failed. */
VELTRA_API int32_t Reset8051(VeltraUSBDevice* dev, uint8_t hold);
/* Loads an 8051 memory image and starts it: the 8051 is held, the image goes
 * in as 512-byte blocks (8,192 bytes of the built-in EEPROM access image,
 * 4,096 of any other, which the caller's buffer must hold), and the 8051 is
 * released. 1 running; 0 when the reset write or the last block failed (the
 * 8051 then stays held). */
VELTRA_API int32_t DownloadImage(VeltraUSBDevice* dev, uint8_t* image);
/* Sends the first 4,096 bytes (at most) of the file at path to 8051 memory
 * from address 0, in 512-byte blocks; the last block is padded with zeros.
 * The reset register is not touched. 1 sent; 0 when the file cannot be
 * opened, is empty, or the last block failed. */
VELTRA_API int32_t DownloadFile(VeltraUSBDevice* dev, const char* path);
/* Reset8051(dev, 1), DownloadFile, Reset8051(dev, 0), stopping at the first
 * step that fails: 1 all done, 0 failed (after a failed file the 8051 stays
 * held). */
VELTRA_API int32_t DownloadFirmware(VeltraUSBDevice* dev, const char* path);
/* DownloadFirmware on the pod object. */
VELTRA_API int32_t DownloadFirmwareDigital(const char* path);
/* Vendor request 0xA2 (served by the EEPROM access image) with value and
 * index (low 16 bits each): writes len bytes from data, or reads len bytes
 * into data. 1 ok, 4 failed (also for len above 65,535). */
VELTRA_API int32_t VendorControlOut(VeltraUSBDevice* dev, uint32_t value, uint32_t index,
                                    uint32_t len, uint8_t* data);
VELTRA_API int32_t VendorControlIn(VeltraUSBDevice* dev, uint32_t value, uint32_t index,
                                   uint32_t len, uint8_t* data);
/* Loads the EEPROM access image into the pod and writes (reads) len bytes
 * of the pod's EEPROM at addr. The outcome is not reported: always 0. The
 * EEPROM access image stays running. */
VELTRA_API int32_t WriteEEPROM(uint32_t addr, uint32_t len, uint8_t* data);
VELTRA_API int32_t ReadEEPROM(uint32_t addr, uint32_t len, uint8_t* data);
/* Selects alternate setting 1, loads the mode image that flags chooses
 * (none for bit 0 set with bits 2-4 at 5, 6 or 7) and reads EP1 IN up to two
 * times with a 500 ms time-out: 1 when the hello byte 0x55 came, else 0.
 * Clears the last signal address. */
VELTRA_API int32_t SetMode(int32_t flags);
/* Sets the running flag and reads one status byte from EP1 IN of the pod
 * object: 0-255; 0 when the read failed. */
VELTRA_API int32_t SingleCaptureStatus(void);

/* ---- Streaming --------------------------------------------------------- */

/* The live road: blocks of 65,536 raw pod bytes through the stream ring of
 * 400 slots (at most 399 filled). rate is a RateCode (see the top); mode is
 * a ClockMode (2: the pod's own clock, raw blocks; 1 and 4 to 9: an external
 * clock mode, blocks in channel order). Returns 1 streaming, 0 when the
 * firmware could not be loaded or did not answer, the pod refused GO (then
 * nothing runs), or the mode has no image. A pod unplugged while it streams
 * is reported once through StreamBufferOverflow; StopStream still ends it.
 * Call InitializeKQExtractor first: OpenKQPod or InitializeKQPod alone leave
 * the pod in alternate setting 0, which has neither the status nor the sample
 * endpoint, so the start returns 0 once the 3-second wait for the pod's
 * greeting has run out.
 * trig, ntrig and buf have no effect; len becomes BigBufferLength, post
 * rounded down to a multiple of 65,536 becomes Poststore. */
VELTRA_API int32_t StartStreamingCapture(uint32_t rate, uint32_t mode, const uint8_t* trig,
                                         int32_t ntrig, uint8_t* buf, uint32_t len, uint32_t post);
/* The 16-channel form: two bytes a sample in mode 2. trig points to ntrig
 * (mask, value) pairs of 32-bit words, of which the first 8 become the
 * trigger steps; buf becomes the SampleBuffer. */
VELTRA_API int32_t StartStreamingCapture16(uint32_t rate, uint32_t mode, const uint32_t* trig,
                                           int32_t ntrig, uint32_t* buf, uint32_t len,
                                           uint32_t post);
/* Copies the oldest block (always 65,536 bytes) to dst: 1, or 0 with dst
 * untouched when the ring is empty. Never blocks. */
VELTRA_API uint8_t GetNextStreamBuffer(uint8_t* dst);
/* For a consumer that has found the ring empty: sleeps until a block is
 * waiting, at most timeoutMs milliseconds, without taking the processor.
 * 1 when a block is waiting, 0 after the time-out (it may return early). */
VELTRA_API uint8_t WaitForStreamBuffer(uint32_t timeoutMs);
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

/* ---- Triggered capture ------------------------------------------------- */

/* A capture into the caller's circular buffer buf of len SampleWords that
 * runs until the trigger and the post-store after it, then ends by itself.
 * chan: bit 0 digital channels 0-7, bits 0 and 1 channels 0-15, bits 2-3 the
 * analog channels, which this system cannot capture: with a digital channel
 * the capture takes the digital channels only (bits 16-31 of each word keep
 * what the buffer held), without one the start fails; so does a chan whose
 * bits 0-1 are both clear (bit 1 alone runs the pod, capturing no channel).
 * mode AND 0x3F is the
 * trigger type: 0 the first sample searched, 1 rising analog level, 3 the
 * sample before the first block searched, any other falling analog level;
 * with ntrig above 0 (and a type other than 0) the trigger is the sequence
 * of the first 8 of the ntrig (mask, value) pairs of 32-bit words at trig;
 * ntrig -1 captures round the buffer until StopCapture without a trigger
 * (BufferStart and the write index follow it); any other negative ntrig is
 * refused. achan 1 takes the level of CH1, any other value CH2; level is an
 * analog code, 0-255, refused above 255 when a level trigger reads it (ntrig
 * 0, type neither 0 nor 3). rate is a RateCode; spare has no effect. len must be a
 * positive multiple of the samples in a block (65,536 for 8 channels,
 * 32,768 for 16 or none). post, rounded down to a multiple of 65,536, is
 * the least number of samples kept after the trigger. The first two blocks
 * are not searched. Returns 1 capturing, 0 when the arguments are refused or
 * the firmware could not be loaded or did not answer, or the pod refused the
 * GO command (then nothing runs). */
VELTRA_API int32_t StartCapture(uint32_t chan, uint32_t mode, uint32_t achan, uint32_t level,
                                uint32_t rate, uint32_t spare, const uint32_t* trig, int32_t ntrig,
                                uint32_t* buf, uint32_t len, uint32_t post);
/* Progress of the capture. While it runs the pod's gap counts are read:
 * their sum goes to *breaks and, as a signed byte, to the result (0xFF: the
 * pod could not be asked). Blocks that the pod sent but that never arrived
 * whole (a failed, cancelled or short transfer) count as gaps too: the
 * buffer then holds the blocks that did arrive one after the other, and is
 * not one unbroken piece of the stream. The sum stops at 255. Then *running
 * and *triggered (0 or 1), *start (BufferStart), *write (the write index),
 * *trigger (TriggerIndex) and *percent (of the post-store done, once
 * triggered). Returns Breaks. Null pointers are skipped. */
VELTRA_API int32_t CaptureStatus(uint8_t* breaks, uint8_t* running, uint8_t* triggered,
                                 int32_t* start, int32_t* write, int32_t* trigger,
                                 uint8_t* percent);
/* Ends the capture, turns its buffer (the buf of its start, whatever buffer
 * was made since) so that its oldest sample comes first (TriggerIndex follows
 * it) and calibrates the analog codes with the words in the pod's EEPROM (the
 * pod then runs the EEPROM access image). Also ends a stream of an external
 * clock mode. 1, at once when no capture was started (or DeleteBuffer ended
 * it). */
VELTRA_API int32_t StopCapture(void);
/* Ends an interleaved capture: turns the buffer, moves its odd words to the
 * SecondBuffer (when there is one) and its even words to the first half,
 * halves CaptureLength and TriggerIndex (less 5 for a trigger type other than
 * 0). No calibration. 1, at once when no capture was started. */
VELTRA_API int32_t StopCapture16(void);
/* StopCapture16, then the calibration of StopCapture. Always 0. */
VELTRA_API int32_t StopCaptureMSO(void);
/* CaptureLength: samples captured so far (0 with ntrig -1). */
VELTRA_API int32_t GetActualCaptureLength(void);
/* Maps the analog codes of the whole SampleBuffer through tables built from
 * offsets and gains (values times 2^20: offset in codes, gain in volts per
 * code) at the first call of a pass. Works for about one system tick a call:
 * -1 call again (the arguments are then not used), 0 done. */
VELTRA_API int32_t CalibrateScope(uint32_t off1, uint32_t gain1, uint32_t off2, uint32_t gain2);
/* A 5-second 8-channel capture at RateCode rate (24 MHz for a code outside
 * the table): rate when no gap was reported, else 0; 0 also when the capture
 * could not start. The buffer state is as it was before the call. */
VELTRA_API int32_t TestIt(uint8_t rate);
/* TestIt at 247, 167, 127, 87, 67, 47, 37, 27 and 17 in turn: the first code
 * that passes, or 0. Takes 5 seconds a code. */
VELTRA_API int32_t SpeedTest(void);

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
 * belongs to the caller; free it with DeleteBuffer. A capture or a pattern
 * that runs meanwhile keeps the buffer it was started on: the capture goes
 * on writing its buf (its stop turns and calibrates that one, and its
 * CaptureStatus figures are of that one), the generator plays its pattern;
 * only the functions that read or edit the current buffer see the new one
 * (a running capture goes on counting CaptureLength). */
VELTRA_API uint32_t* MakeBuffer(uint32_t n);
/* As MakeBuffer for n 16-bit samples: n / 2 words. */
VELTRA_API uint32_t* MakeBufferSG(uint32_t n);
/* Frees a buffer of MakeBuffer or MakeBufferSG: 1, or 0 for null. Deleting
 * the current buffer leaves no current buffer (length 0). A capture started
 * on the buffer is ended first, as another start ends it, whether it still
 * runs or completed by itself and waits for its stop: its buffer is not
 * turned nor calibrated, and a later StopCapture finds no capture to stop.
 * A pattern that still plays from the buffer is stopped first too. Streams
 * and counts use no buffer and go on. 0, with the buffer kept, when the
 * thread cannot be stopped. */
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

/* ---- Pattern generator ------------------------------------------------ */

/* The pod plays a pattern on its 8 or 16 digital outputs. Each start ends
 * what runs, loads the generator image, selects alternate setting 1, waits
 * for the hello byte, starts a writer thread that keeps 32 transfers of
 * 65,536 bytes queued on EP 0x02 and sends the start command with the GPIF
 * record that rate (a RateCode) and clock choose: bit 7 of clock, and the
 * clock option clock AND 0x7F, which must be 0 to 4. The buffer stays the
 * caller's and must outlive the generation.
 *
 * Results: 1 generating; 0 when nothing was started: the clock option is
 * above 4, values is NULL, n is too small (or odd in the SG forms), the image
 * could not be loaded or did not answer, the pod lacks EP 0x02, or it refused
 * the start command (the writer is stopped again; nothing runs).
 *
 * The writer plays the pattern it was started with: a buffer made or deleted
 * while it runs changes the current sample buffer, not what the pod plays.
 *
 * width 8 plays channels 0-7 (one pod byte a sample), any other width
 * channels 0-15. A pattern whose length is not a whole number of transfers
 * (65,536 samples at width 8, 32,768 at 16) ends in a transfer padded with the
 * idle value; a looping one runs on from its first sample. */

/* values: n SampleWords (n at least 3). Samples n - 2 and n - 1 are set to
 * sample n - 3, the idle value that the pod holds when the pattern is done;
 * the writer then ends by itself. */
VELTRA_API int32_t StartGenerate(uint32_t width, uint32_t rate, uint8_t clock, uint32_t* values,
                                 uint32_t n);
/* values: the SG form, n 16-bit samples (even) in n / 2 words; the idle word
 * is the last one, whose two samples alternate once the pattern is done. */
VELTRA_API int32_t StartGenerateSG(uint32_t width, uint32_t rate, uint8_t clock, uint32_t* values,
                                   uint32_t n);
/* As StartGenerate with the last sample as the idle value (the buffer is not
 * changed); loop not 0 plays the pattern again and again until StopGenerate. */
VELTRA_API int32_t StartLoopGenerate(uint32_t width, uint32_t rate, uint8_t clock, uint32_t* values,
                                     uint32_t n, uint8_t loop);
/* As StartGenerateSG, looping as StartLoopGenerate. */
VELTRA_API int32_t StartLoopGenerateSG(uint32_t width, uint32_t rate, uint8_t clock,
                                       uint32_t* values, uint32_t n, uint8_t loop);
/* The variable loop on the 8-bit image: values holds n 32-bit words of pod
 * bytes, four samples a word in the pod's wiring order, sent unchanged. The
 * pod plays words [0, VariableLoopLength) (n at the start), again and again
 * with loop set, once and then the last word's bytes without. */
VELTRA_API int32_t StartVariableLoopGenerate(uint32_t rate, uint8_t clock, uint32_t* values,
                                             uint32_t n, uint8_t loop);
/* Sets the variable loop to words [0, n) of the pattern of the last start
 * (0, or n beyond that pattern: the whole pattern), played from word 0 from
 * the next transfer on. Always 1. */
VELTRA_API int32_t ChangeBufferLength(uint32_t n);
/* Stops the writer and waits (about a second at most) until it has ended;
 * sends nothing to the pod. Always 1, also when nothing runs. */
VELTRA_API int32_t StopGenerate(void);
/* Reads the pod's status byte (two reads of EP 0x81; the second counts; a
 * failed read keeps the byte before, 0 when both fail) and reports it in
 * *status and as the result: bit 0 generating, bit 1 the pod ran out of data
 * after it had started. *running: the writer goes on; *started: the pod has
 * taken data; *percent: how much of the pattern (of the current pass when
 * looping) the pod has taken, 0 to 100 (0 before it started). Any pointer
 * may be NULL. Safe against ClosePod and the initialisations on another
 * thread: each waits for the other. */
VELTRA_API int32_t GenerateStatus(uint8_t* status, uint8_t* running, uint8_t* started,
                                  uint8_t* percent);
/* Run-length encodes n bytes of in into out: one word per run, the byte in
 * bits 12-19 and the run length (1 to 4,095; longer runs take several words)
 * in bits 0-11, then a word 0. out holds n + 1 words; n 0 writes only the 0. */
VELTRA_API void CreateVectors(const uint8_t* in, uint32_t* out, uint32_t n);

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
                                    uint8_t* d3, uint8_t* d4, uint8_t* d5, uint8_t* d6, uint8_t* d7,
                                    uint8_t* d8, uint8_t* d9, uint8_t* d10, uint8_t* d11,
                                    uint8_t* d12, uint8_t* d13, uint8_t* d14, uint8_t* d15,
                                    int32_t start, uint32_t cols, uint32_t per, uint32_t zoom);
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

/*
 * Samples are stored as unsigned 32-bit little-endian SampleWords in buffer
 * order. Indices and counts are clipped to the SampleBuffer (BigBufferLength
 * words); without a SampleBuffer there is nothing to write or read into.
 */

/* Appends "[Samples]" and all BigBufferLength samples to path (created when
 * missing). Returns the number of samples written; 0 when the file cannot be
 * opened. */
VELTRA_API int32_t AppendSampleData(const char* path);

/* As AppendSampleData, with the n samples from index from. */
VELTRA_API int32_t AppendBetweenSampleData(const char* path, uint32_t from, uint32_t n);

/* Writes the comma-separated export of samples min(a, b) to max(a, b) - 1:
 * the line "Digital0-F, CH1, CH2", then "0x%04X, %5.2f, %5.2f" per sample
 * (digital channels, CH1 and CH2 volts), CR LF line ends. Returns 1; 0 when
 * the file cannot be created or written. */
VELTRA_API int32_t OutputSampleData(const char* path, uint32_t a, uint32_t b);

/* Finds the first "[Samples]" in path, sets BigBufferLength to n and reads up
 * to n samples after it into the SampleBuffer, which must hold n words. The
 * marker is searched for in the first 64 MiB of the file only. Returns the
 * number read; 0 when the file cannot be opened or holds no marker there
 * (then nothing changes). */
VELTRA_API int32_t ExtractBufferFromFile(const char* path, uint32_t n);

/* DataFile: the first 20 bytes of each of the eight text buffers, the byte,
 * then BigBufferLength samples. Returns 1; 0 when the file cannot be created
 * or written. */
VELTRA_API int32_t SaveFileData(const char* text1, const char* text2, const char* text3,
                                const char* text4, const char* text5, const char* text6,
                                const char* text7, const char* text8, const uint8_t* setting,
                                const char* path);

/* Reads a DataFile back: 20 bytes into each text buffer, the byte, then up to
 * BigBufferLength samples; BigBufferLength becomes the number read, which is
 * returned (0 when the file cannot be opened). A short file leaves the fields
 * it does not reach as they were. */
VELTRA_API int32_t OpenFileData(char* text1, char* text2, char* text3, char* text4, char* text5,
                                char* text6, char* text7, char* text8, uint8_t* setting,
                                const char* path);

/* ---- Settings files ---------------------------------------------------- */

/*
 * A capture with the host's settings. Every setting argument points to the
 * caller's variable; savers write its value, readers store into it (a null
 * pointer saves zeros and is skipped when reading). Layout, little-endian:
 *   0    eight 20-byte text fields      160  setting      161  sampleCount
 *   165  byte1 .. byte35
 *   8-channel form:  200 word1 .. word8, 232 BigBufferLength samples
 *   16-channel form: 200 word1 .. word13, 252 lastByte, 253 BigBufferLength
 *                    samples of the SampleBuffer, then as many of the
 *                    SecondBuffer (zeros when there is none)
 * sampleCount is the host's; the savers always write BigBufferLength samples.
 *
 * Readers read min(stored count, BigBufferLength, samples saved) samples into
 * the SampleBuffer (and the SecondBuffer, when there is one), set
 * CaptureLength to the number read into the SampleBuffer, and leave
 * BigBufferLength and TriggerIndex alone. A result below the stored count
 * tells that the file or the buffer held fewer samples. A short file leaves
 * the variables it does not reach as they were.
 *
 * Savers return 1, 0 when the file cannot be created or written.
 * OpenFileDataAndConfig returns the samples read into the SampleBuffer,
 * OpenFileDataAndConfig16 those read into the SecondBuffer; 0 when the file
 * cannot be opened.
 */
VELTRA_API int32_t SaveFileDataAndConfig(
    const char* text1, const char* text2, const char* text3, const char* text4, const char* text5,
    const char* text6, const char* text7, const char* text8, const uint8_t* setting,
    const uint32_t* sampleCount, const uint8_t* byte1, const uint8_t* byte2, const uint8_t* byte3,
    const uint8_t* byte4, const uint8_t* byte5, const uint8_t* byte6, const uint8_t* byte7,
    const uint8_t* byte8, const uint8_t* byte9, const uint8_t* byte10, const uint8_t* byte11,
    const uint8_t* byte12, const uint8_t* byte13, const uint8_t* byte14, const uint8_t* byte15,
    const uint8_t* byte16, const uint8_t* byte17, const uint8_t* byte18, const uint8_t* byte19,
    const uint8_t* byte20, const uint8_t* byte21, const uint8_t* byte22, const uint8_t* byte23,
    const uint8_t* byte24, const uint8_t* byte25, const uint8_t* byte26, const uint8_t* byte27,
    const uint8_t* byte28, const uint8_t* byte29, const uint8_t* byte30, const uint8_t* byte31,
    const uint8_t* byte32, const uint8_t* byte33, const uint8_t* byte34, const uint8_t* byte35,
    const uint32_t* word1, const uint32_t* word2, const uint32_t* word3, const uint32_t* word4,
    const uint32_t* word5, const uint32_t* word6, const uint32_t* word7, const uint32_t* word8,
    const char* path);

VELTRA_API int32_t OpenFileDataAndConfig(
    char* text1, char* text2, char* text3, char* text4, char* text5, char* text6, char* text7,
    char* text8, uint8_t* setting, uint32_t* sampleCount, uint8_t* byte1, uint8_t* byte2,
    uint8_t* byte3, uint8_t* byte4, uint8_t* byte5, uint8_t* byte6, uint8_t* byte7, uint8_t* byte8,
    uint8_t* byte9, uint8_t* byte10, uint8_t* byte11, uint8_t* byte12, uint8_t* byte13,
    uint8_t* byte14, uint8_t* byte15, uint8_t* byte16, uint8_t* byte17, uint8_t* byte18,
    uint8_t* byte19, uint8_t* byte20, uint8_t* byte21, uint8_t* byte22, uint8_t* byte23,
    uint8_t* byte24, uint8_t* byte25, uint8_t* byte26, uint8_t* byte27, uint8_t* byte28,
    uint8_t* byte29, uint8_t* byte30, uint8_t* byte31, uint8_t* byte32, uint8_t* byte33,
    uint8_t* byte34, uint8_t* byte35, uint32_t* word1, uint32_t* word2, uint32_t* word3,
    uint32_t* word4, uint32_t* word5, uint32_t* word6, uint32_t* word7, uint32_t* word8,
    const char* path);

VELTRA_API int32_t SaveFileDataAndConfig16(
    const char* text1, const char* text2, const char* text3, const char* text4, const char* text5,
    const char* text6, const char* text7, const char* text8, const uint8_t* setting,
    const uint32_t* sampleCount, const uint8_t* byte1, const uint8_t* byte2, const uint8_t* byte3,
    const uint8_t* byte4, const uint8_t* byte5, const uint8_t* byte6, const uint8_t* byte7,
    const uint8_t* byte8, const uint8_t* byte9, const uint8_t* byte10, const uint8_t* byte11,
    const uint8_t* byte12, const uint8_t* byte13, const uint8_t* byte14, const uint8_t* byte15,
    const uint8_t* byte16, const uint8_t* byte17, const uint8_t* byte18, const uint8_t* byte19,
    const uint8_t* byte20, const uint8_t* byte21, const uint8_t* byte22, const uint8_t* byte23,
    const uint8_t* byte24, const uint8_t* byte25, const uint8_t* byte26, const uint8_t* byte27,
    const uint8_t* byte28, const uint8_t* byte29, const uint8_t* byte30, const uint8_t* byte31,
    const uint8_t* byte32, const uint8_t* byte33, const uint8_t* byte34, const uint8_t* byte35,
    const uint32_t* word1, const uint32_t* word2, const uint32_t* word3, const uint32_t* word4,
    const uint32_t* word5, const uint32_t* word6, const uint32_t* word7, const uint32_t* word8,
    const uint32_t* word9, const uint32_t* word10, const uint32_t* word11, const uint32_t* word12,
    const uint32_t* word13, const uint8_t* lastByte, const char* path);

VELTRA_API int32_t OpenFileDataAndConfig16(
    char* text1, char* text2, char* text3, char* text4, char* text5, char* text6, char* text7,
    char* text8, uint8_t* setting, uint32_t* sampleCount, uint8_t* byte1, uint8_t* byte2,
    uint8_t* byte3, uint8_t* byte4, uint8_t* byte5, uint8_t* byte6, uint8_t* byte7, uint8_t* byte8,
    uint8_t* byte9, uint8_t* byte10, uint8_t* byte11, uint8_t* byte12, uint8_t* byte13,
    uint8_t* byte14, uint8_t* byte15, uint8_t* byte16, uint8_t* byte17, uint8_t* byte18,
    uint8_t* byte19, uint8_t* byte20, uint8_t* byte21, uint8_t* byte22, uint8_t* byte23,
    uint8_t* byte24, uint8_t* byte25, uint8_t* byte26, uint8_t* byte27, uint8_t* byte28,
    uint8_t* byte29, uint8_t* byte30, uint8_t* byte31, uint8_t* byte32, uint8_t* byte33,
    uint8_t* byte34, uint8_t* byte35, uint32_t* word1, uint32_t* word2, uint32_t* word3,
    uint32_t* word4, uint32_t* word5, uint32_t* word6, uint32_t* word7, uint32_t* word8,
    uint32_t* word9, uint32_t* word10, uint32_t* word11, uint32_t* word12, uint32_t* word13,
    uint8_t* lastByte, const char* path);

/* Reads the stored sample count (offset 161) into *sampleCount and returns
 * it; 0, with *sampleCount unchanged, when the file cannot be opened or ends
 * before the count. */
VELTRA_API int32_t GetFileBufferSize(uint32_t* sampleCount, const char* path);
/* ---- Offline decoders -------------------------------------------------- */

/*
 * The offline decoders turn a caller's SampleWord buffer (bit n of a word is
 * channel n) into a decoder output file of time-stamped lines with CR LF line
 * ends, and feed the packet presenter when protocolFile names a protocol
 * description file (null or "" for none). The range [first, end) is clamped
 * to BigBufferLength; lines are timed from TriggerIndex at the rate of the
 * RateCode (17, 27, 37, 47, 67, 87, 127, 167, 247 for 1 to 24 MHz). They
 * return 1 when the decode ran to the end, 0 with a message in errorText
 * (room for 2,000 characters): presenter start failure, output file that
 * cannot be created or written, RateCode not in the table, no sample buffer
 * (BigBufferLength below 2). One decode at a time in the process.
 */

/* Sets the label printed after the time of every line head (at most 255
 * characters are kept). Returns 0. */
VELTRA_API int32_t DecodeSetName(const char* name);

/* Time stamps: mode 0 absolute (from TriggerIndex), nonzero relative (the
 * delta to the previous stamp, with a "+"); the next stamp is 0 in relative
 * mode. Returns 0. */
VELTRA_API int32_t StartTimestamp(uint8_t mode);

/*
 * I2C on channels sdaChannel and sclChannel: START "[S] ", STOP "[P]\n",
 * bytes in "%02X" (hex nonzero) or "%03d", each followed by a blank
 * (separator 2) or a comma; with annotations (low byte nonzero) also the
 * direction word of the address byte and, with showAck, "ACK " / "NACK ".
 * Presenter: events 1 START, 2 STOP, 4 ACK, 8 NACK and the bytes (8 bits).
 */
VELTRA_API int32_t DecodeI2C(const uint32_t* samples, const char* outputFile, int32_t first,
                             int32_t end, int32_t rateCode, uint32_t sdaChannel,
                             uint32_t sclChannel, int32_t showAck, int32_t separator,
                             int32_t annotations, int32_t hex, const char* protocolFile,
                             const char* packetFile, char* errorText);

/*
 * CAN on one channel (1 recessive) at bitRate bits per second: one line per
 * frame whose identifier lies in [minId, maxId]: identifier, RTR, control,
 * the data bytes (min(length code, 8); none for a remote frame), CRC and the
 * ACK slot (0 acknowledged). separator 1 commas, 2 blanks, other none;
 * annotations nonzero labels the fields, and its low byte nonzero prints
 * "[Error]" and "[Overload]". The end index itself is read by the searches.
 * Presenter: event 1 at each start of frame, every unstuffed bit as a 1-bit
 * entry, event 2 after the frame (also for frames outside the filter).
 */
VELTRA_API int32_t DecodeCAN(const uint32_t* samples, const char* outputFile, int32_t first,
                             int32_t end, uint32_t rateCode, uint32_t channel, uint32_t bitRate,
                             uint32_t maxId, uint32_t minId, int32_t separator, int32_t annotations,
                             int32_t unused, const char* protocolFile, const char* packetFile,
                             char* errorText);

/*
 * 1-Wire on one channel: reset pulses (a low of 456 us or more: the
 * standard's 480 us less 5 % for a master whose clock runs fast), presence
 * pulses (longer than rate / 12500 samples) and, after a presence pulse, the
 * bytes of the time slots, least significant bit first, each bit read
 * rate / 66667 + 1 samples after its falling edge. Each presence pulse
 * opens a line "\n<time> <label>, " (annotations nonzero: "Presence Pulse "
 * after it, and each reset its own line "Reset Pulse "); bytes in "%02X"
 * (hex nonzero) or "%3d", each followed by a blank (separator 2) or a comma.
 * Presenter: events 1 reset, 2 presence, the bytes (8 bits).
 */
VELTRA_API int32_t Decode1Wire(const uint32_t* samples, const char* outputFile, int32_t first,
                               int32_t end, int32_t rateCode, uint32_t channel, int32_t separator,
                               int32_t annotations, int32_t hex, const char* protocolFile,
                               const char* packetFile, char* errorText);

/*
 * Clocked serial: the data channel sampled at the rising (clockEdge nonzero)
 * or falling clock edge, in words of width bits (1 to 32; others are refused
 * with an error), most (msbFirst nonzero) or least significant bit first.
 * The first word boundary is an edge of the enable channel (frameByEnable
 * nonzero; enableEdge nonzero rising) or lies right after the first
 * occurrence of syncWord, which then is printed as the first word. Words in
 * hexadecimal with 1 + (width - 1) / 4 digits, each followed by a blank
 * (separator 2) or a comma, wordsPerLine (unsigned) a line. Presenter: every
 * clocked bit as a 1-bit entry.
 */
VELTRA_API int32_t DecodeSerial(const uint32_t* samples, const char* outputFile, int32_t first,
                                int32_t end, uint32_t rateCode, uint32_t dataChannel,
                                uint32_t syncWord, uint32_t enableEdge, uint32_t enableChannel,
                                uint32_t frameByEnable, uint32_t clockChannel, uint32_t clockEdge,
                                uint32_t width, uint32_t msbFirst, uint32_t separator,
                                uint32_t unused, int32_t wordsPerLine, const char* protocolFile,
                                const char* packetFile, char* errorText);

/*
 * I2S and left-justified audio: every edge of the word-select channel starts
 * a word delay active clock edges later (1 standard I2S, 0 left-justified),
 * from the first edge to the level firstWsLevel (nonzero high) on. Words of
 * width bits (1 to 32; others are refused with an error), most (msbFirst
 * nonzero) or least significant bit first, in hexadecimal (hex nonzero,
 * 1 + (width - 1) / 4 digits) or signed decimal, each followed by a blank
 * (separator 2) or a comma, wordsPerLine (unsigned) a line. A word cut by the
 * end index ends the decode unprinted. Presenter: every bit read as a 1-bit
 * entry.
 */
VELTRA_API int32_t DecodeI2S(const uint32_t* samples, const char* outputFile, int32_t first,
                             int32_t end, uint32_t rateCode, uint32_t dataChannel, int32_t delay,
                             uint32_t unused, uint32_t firstWsLevel, uint32_t wsChannel,
                             uint32_t unused2, uint32_t clockChannel, uint32_t clockEdge,
                             uint32_t width, uint32_t msbFirst, uint32_t separator, uint32_t hex,
                             int32_t wordsPerLine, const char* protocolFile, const char* packetFile,
                             char* errorText);

/*
 * USB on the D+ and D- channels (bit numbers in a sample word), low speed
 * (speed 0, 1.5 Mbit/s) or full speed (12 Mbit/s). The range is also bounded
 * by sampleCount, the number of samples in the caller's buffer. Tokens,
 * SOFs (showSof), DATA packets, handshakes and bus resets ("USB RESET"), a
 * control transfer's standard request by name; data bytes in hex (hex
 * nonzero) or decimal, each followed by a comma (separator 1) or a blank.
 * annotations 0 prints only the data bytes, one line per DATA packet.
 * endpointFilter and addressFilter (999: any) select the transactions
 * printed. Presenter: at each token events 4 and 1 and its 32 bits, every
 * bit of a DATA packet, a handshake's 16 bits and event 2; one-bit entries.
 */
VELTRA_API int32_t DecodeUSB(const uint32_t* samples, const char* outputFile, int32_t first,
                             int32_t end, int32_t sampleCount, int32_t endpointFilter,
                             int32_t addressFilter, int32_t dplusChannel, int32_t dminusChannel,
                             int32_t speed, int32_t rateCode, int32_t showSof, int32_t separator,
                             int32_t annotations, int32_t hex, const char* protocolFile,
                             const char* packetFile, char* errorText);

/*
 * The older USB decoder, over one byte a sample (dplusBit and dminusBit 0-7)
 * and without the decoder frame: writes usb.txt in the current folder (a
 * heading line, then tokens, SOFs, DATA packets, handshakes, bus resets and
 * "Invalid Token" with plain texts, times in milliseconds from sample 0) and
 * copies, for each DATA packet that passes the filters (999: any) and checks
 * (its CRC16 matches), its time (4 bytes, least significant first) and its
 * data bytes into dataOut, never more than dataSize bytes. A DATA packet that
 * fails its checks is printed with "CRC ERROR" and leaves dataOut alone.
 * Returns the number of bytes stored; 0 with nothing written for a RateCode
 * not in the table, a bit number outside 0-7, no samples, or a usb.txt that
 * cannot be created.
 */
VELTRA_API int32_t USBDecode(const uint8_t* samples, int32_t sampleCount, int32_t endpointFilter,
                             int32_t addressFilter, uint8_t* dataOut, int32_t dataSize,
                             int32_t first, int32_t end, int32_t dplusBit, int32_t dminusBit,
                             int32_t speed, int32_t rateCode, int32_t showSof);

/*
 * SPI, 8-bit words, most significant bit first, on channels cs (active low),
 * clock, mosi and miso; each data line takes its bit on rising clock edges
 * when the low byte of its edge argument is nonzero, else on falling ones.
 * The bytes of a select period (useCs nonzero), or bytesPerLine bytes, make
 * a pair of lines, "MOSI: " and "MISO: ", each with a line head; bytes in
 * "%02X, " (format 1; "%02X  " with separator 2), as characters (2) or in
 * "%3d," ("%3d " with separator 2). Plain text: DecodeTextOffset and
 * DecodeSampleRate are left alone, the last three arguments are not used,
 * and the result is always 0 (the output file is not created when the
 * decode cannot run).
 */
VELTRA_API int32_t DecodeSPI(const uint32_t* samples, const char* outputFile, int32_t first,
                             int32_t end, int32_t rateCode, uint32_t csChannel,
                             uint32_t clockChannel, uint32_t mosiChannel, uint32_t misoChannel,
                             uint32_t misoEdge, uint32_t mosiEdge, uint32_t separator,
                             uint32_t format, uint32_t useCs, int32_t bytesPerLine,
                             const char* unused1, const char* unused2, const char* unused3);

/*
 * SPI words of bitsPerWord bits (1 to 32, other values 8), lines and edges
 * as DecodeSPI. Each completed pair is written as it comes, MISO first:
 * format 2 characters, 0 unsigned decimal ("%u," or "%u "), other
 * hexadecimal with one digit per 4 bits ("%0nX, " or "%0nX  "); a new line
 * "MISO,MOSI: " after wordsPerLine pairs and at each select period. A word
 * cut by the select line continues in the next select period. Presenter:
 * event 1 when chip select becomes active (once, at the first sample,
 * without chip select), event 2 when it goes inactive, MISO words on
 * channel 1 and MOSI words on channel 2 (above 8 bits as several entries,
 * most significant first).
 */
VELTRA_API int32_t DecodeSPIVariable(const uint32_t* samples, const char* outputFile, int32_t first,
                                     int32_t end, int32_t rateCode, uint32_t csChannel,
                                     uint32_t clockChannel, uint32_t mosiChannel,
                                     uint32_t misoChannel, uint32_t misoEdge, uint32_t mosiEdge,
                                     uint32_t separator, uint32_t format, uint32_t useCs,
                                     int32_t wordsPerLine, int32_t bitsPerWord,
                                     const char* protocolFile, const char* packetFile,
                                     char* errorText);

/*
 * A parallel bus: the channels of channelMask (bits 0-15) packed into a word,
 * lowest channel in bit 0, taken at every sample (clocked 0) or at the
 * clockEdge (1 rising, 0 falling, other none) of clockChannel; wordsPerLine
 * words a line (unsigned; 0 acts as 1), each line but the first beginning
 * with a line break. Values in hexadecimal (hex nonzero) or decimal, in the
 * width of the mask (1 to 4 digits, 1, 2, 4 or 5 places), then a blank
 * (separator 2) or a comma. Presenter: each word on channel 1 with as many
 * bits as the mask has channels.
 */
VELTRA_API int32_t DecodeParallel(const uint32_t* samples, const char* outputFile, int32_t first,
                                  int32_t end, int32_t rateCode, uint32_t channelMask,
                                  uint32_t clockChannel, uint32_t clocked, int32_t clockEdge,
                                  uint32_t separator, uint32_t hex, int32_t wordsPerLine,
                                  const char* protocolFile, const char* packetFile,
                                  char* errorText);

/*
 * Asynchronous serial (idle high, start bit, dataBits data bits least
 * significant first, parity bit, stop bit) on every channel whose bit is set
 * in the low 16 bits of channelMask, all at baudRate. parity: 0 none, 1 mark,
 * 2 space, 3 even, 4 odd; other values skip a parity bit unchecked. dataBits:
 * its low byte, 1 to 17 (5 to 8 on real lines); others are refused with an
 * error text. A character is printed under a line head that names its
 * channel ("\n%s %s, CH%d " or, separator 1 without text, "...CH%d,"): as
 * text when text is nonzero, else in hexadecimal ("%02X", hex nonzero) or
 * decimal ("%3d"), followed by nothing (separator 0), a comma (1) or a blank
 * (2); other separators print no character. A line holds up to
 * charsPerLine characters of one channel. A character whose bits lie beyond
 * BigBufferLength is not decoded. Presenter, at the start edge: event 1 for
 * a parity error, then the character as 8 bits (more when dataBits is above
 * 8), on channel 1 for the lowest channel, 2 for the next.
 */
VELTRA_API int32_t DecodeASYNC(const uint32_t* samples, const char* outputFile, int32_t first,
                               int32_t end, int32_t rateCode, uint32_t channelMask,
                               uint32_t baudRate, uint32_t parity, uint32_t dataBits,
                               uint32_t separator, uint32_t hex, uint32_t text,
                               int32_t charsPerLine, const char* protocolFile,
                               const char* packetFile, char* errorText);

/*
 * PS/2 on dataChannel and clockChannel: one line per frame, "Device: " (bits
 * read on falling clock edges) or "Host:   " (after a request to send; bits
 * read on rising edges), the byte ("%02X "), then ", Start Bit Error",
 * ", Parity Bit Error = 1" or "= 0", ", Stop Bit Error", ", ACK Bit Error" as
 * they apply. msbFirst nonzero assembles the byte most significant bit first.
 * A frame cut by the end of the range is dropped; a clock already low at
 * sample 0 starts no frame. Presenter, after each frame: event 1 and the byte
 * on channel 1 (device) or event 2 and the byte on channel 2 (host).
 */
VELTRA_API int32_t DecodePS2(const uint32_t* samples, const char* outputFile, int32_t first,
                             int32_t end, int32_t rateCode, uint32_t dataChannel,
                             uint32_t clockChannel, uint32_t msbFirst, const char* protocolFile,
                             const char* packetFile, char* errorText);

/* ---- Packet presenter -------------------------------------------------- */

/*
 * Opens (creates or truncates) packetFile, returns the presenter's tables to
 * their start values and parses the protocol description file protocolFile.
 * 1 on success; 0 with a message in errorText (room for 2,000 characters)
 * when the packet file cannot be opened or the protocol file is wrong. The
 * protocol file must be a regular file. TIMEOUT gaps are timed at the sample
 * rate of the last offline decode that fed the presenter (none: no TIMEOUT).
 */
VELTRA_API int32_t InitializePacketPresenter(const char* protocolFile, const char* packetFile,
                                             char* errorText);

/*
 * Appends one entry to stream 0-6 (the decoders feed stream 0) and prints
 * every packet it completes. data holds the data bits right-aligned (first bit
 * is bit bits-1) or, with isEvent 1, the bus event code; bits is 0 to 8;
 * channel 1 is X and 2 is Y; textOffset is the byte offset the decoder
 * output file has reached (DecodeTextOffset when sent), which a packet that
 * this entry completes prints as the end of its span. Always returns 0, also
 * when a full ring dropped the entry.
 */
VELTRA_API int32_t SendDataStream(int32_t stream, uint32_t sampleIndex, uint8_t data, uint8_t bits,
                                  uint8_t channel, uint8_t isEvent, uint32_t textOffset);

/* Closes the packet file. Returns 1. */
VELTRA_API int32_t ClosePacketPresenter(void);

/*
 * The presenter's trace (its parsing steps, tokens and packets, and the
 * offline decoders' presenter messages) goes nowhere unless the host asks
 * for it: path names a file that the trace is appended to from now on (CR LF
 * line ends; "/dev/stdout" for the standard output); null ends the trace.
 * 1 done; 0 when path cannot be opened (the trace is then off).
 */
VELTRA_API int32_t PresenterTraceFile(const char* path);

/* ---- Packet tables and merges ------------------------------------------ */

/*
 * Packet tables: a packet file loaded into one of four tables (0 to 3) and
 * read cell by cell. A row is one packet line: pair 0 is the protocol name
 * and the first sample index, then a label and a value per printed field,
 * then "EoP" (value empty), then the start and end offsets of the packet in
 * the decoder output file. Rows end only at "EoP", not at line ends. A field
 * with an empty value keeps its place as an empty cell. A row holds at most
 * 128 cells: the fields beyond the 61st are dropped and "EoP" with the
 * offsets is kept. At most (LF count of the file + 100) rows are loaded.
 */

/* Loads the file at path into table (a loaded table is replaced). Returns
 * the row count; 0, with the table empty, when the file cannot be read, is
 * larger than 2,147,482,647 bytes (its text and 1,000 bytes of room must fit
 * a signed 32-bit length), does not fit the memory at hand, or the table
 * number is not 0 to 3. */
VELTRA_API int32_t LoadPackets(int8_t table, const char* path);

/* Copies the label (cell 2 x pair) or the value (cell 2 x pair + 1) of row
 * into out, with its terminator, and returns 1; returns 0 with out untouched
 * when the table number, the row or the pair is out of range or the cell is
 * empty. out must hold the longest field of the file. */
VELTRA_API int32_t LookupLabel(int8_t table, char* out, int32_t row, int32_t pair);
VELTRA_API int32_t LookupValue(int8_t table, char* out, int32_t row, int32_t pair);

/* Empties the table. Returns 1; 0 for a table number that is not 0 to 3. */
VELTRA_API int32_t UnLoadPackets(int8_t table);

/*
 * Merges: up to sixteen files of one recording into one, line by line. Each
 * round writes the pending line with the smallest key (equal keys: the lower
 * input first), so each input keeps its order. Missing inputs count as
 * empty, and so does an input larger than 2,147,483,647 bytes (beyond
 * signed 32-bit text offsets); lines of up to 1 MiB (1,048,576 bytes, their
 * line end included) are merged whole, a longer line arrives in pieces of
 * 1 MiB, each written as a line of its own; CR LF and LF line
 * ends are read alike and every line is written with CR LF, a last line
 * without a line end included. Nothing is done when prefix is null or longer
 * than 2,047 characters together with the longest input name. Both return 0.
 */

/* prefix + "out0.txt" ... "out15.txt" into prefix + "out.txt", by the time
 * at the head of each decoder output line (its number and the first unit
 * letter n, u, m or s among its first 20 characters). A line without such a
 * time is taken at once, before every timed line. */
VELTRA_API int32_t CombineAndSort(const uint8_t* prefix);

/* prefix + "testout0.txt" ... "testout15.txt" into prefix + "testout.txt",
 * by the sample index in the second non-empty comma-separated field of each
 * packet line, as an unsigned 32-bit number (debug rows and lines without
 * that field: 0). */
VELTRA_API int32_t CombineAndSortPP(const uint8_t* prefix);

/* ---- Edge and pulse counting, signal input and output, self-test ------- */

/*
 * Live counting: loads the capture image for width 8 (one pod byte a sample)
 * or, for any other width, 16, starts a counting thread at normal priority
 * and the pod sampling at the RateCode's rate. From then on every change of
 * a channel is counted once, on that channel, when the sample after the
 * change qualifies: (sample AND mask) == value, the sample in channel order
 * (bit k = channel k). Mask 0, value 0 counts every change. The counters are
 * zeroed by each start and wrap after 2^32 edges. 1 counting; 0 when the
 * image could not be loaded or did not start (or a running activity would
 * not end), with the counters unchanged, or when the pod refused the GO
 * command: then nothing is left running. A pod pulled out while counting
 * ends the counting; the thread waits for StopPulseCount without using the
 * processor.
 */
VELTRA_API int32_t StartPulseCount(uint8_t width, uint32_t rate, uint32_t mask, uint32_t value);
/* Ends the counting thread; the counters keep their values and the pod goes
 * on sampling (until the next image is loaded: GetSignals refuses till then).
 * Returns 1, also when no count runs. */
VELTRA_API int32_t StopPulseCount(void);
/* ck = the counter of channel k, while counting or after it (one by one,
 * not a single snapshot). Null pointers are skipped. Returns 0. */
VELTRA_API int32_t GetPulseCount(uint32_t* c0, uint32_t* c1, uint32_t* c2, uint32_t* c3,
                                 uint32_t* c4, uint32_t* c5, uint32_t* c6, uint32_t* c7,
                                 uint32_t* c8, uint32_t* c9, uint32_t* c10, uint32_t* c11,
                                 uint32_t* c12, uint32_t* c13, uint32_t* c14, uint32_t* c15);
/* Counts the changes in len bytes of raw pod samples into the counters, as
 * the counting thread does with each transfer, in the width and with the
 * qualifier of the last StartPulseCount (at load: 16 channels, every sample
 * qualifies). The last sample is kept for the next call. In the 16-channel
 * form a trailing odd byte is not a sample and is not read. For the host's
 * own data while no count runs. Returns 0. */
VELTRA_API int32_t CountEdges(const uint8_t* data, uint32_t len);
/* ck = the changes of channel k between consecutive samples of the whole
 * sample buffer (BigBufferLength samples, plain form; the analog bits are not
 * looked at). All 0 without a buffer or samples. The live counters are not
 * touched. Null pointers are skipped. Returns 0. */
VELTRA_API int32_t CountEdgesInBuffer(uint32_t* c0, uint32_t* c1, uint32_t* c2, uint32_t* c3,
                                      uint32_t* c4, uint32_t* c5, uint32_t* c6, uint32_t* c7,
                                      uint32_t* c8, uint32_t* c9, uint32_t* c10, uint32_t* c11,
                                      uint32_t* c12, uint32_t* c13, uint32_t* c14, uint32_t* c15);

/*
 * Signals: 16-bit values exchanged with the image that runs on the pod, at a
 * 16-bit address; values and addresses in channel order (bit k = channel k),
 * bits above 15 dropped. Neither loads firmware or selects a setting, and
 * both refuse (0) while an activity (streaming, capture, generation,
 * counting) uses the pod; one that has ended by itself (a pattern played
 * once, a capture that completed) no longer does.
 *
 * SetSignals sends the address only when it differs from the one last given
 * successfully, then the n values on EP2 OUT. 1 sent; 0 for n above 16,383
 * (nothing sent), a failed transfer, or a pod without the endpoints.
 */
VELTRA_API int32_t SetSignals(uint32_t addr, uint32_t n, const uint32_t* values);
/* Asks for n values at addr and reads them into values[0 .. n-1]. 1 read; 0
 * for n above 32,768 (nothing sent), a failed request, a reply shorter than
 * 2n bytes (values untouched), or a pod without the endpoints. n = 0 is
 * refused (0, nothing sent): a request for no values has no reply to read.
 * Also 0, nothing sent, while the pod runs a sampling image (after a count or
 * a stream, whose stops leave it sampling): it answers no request, and its
 * samples are no reply. */
VELTRA_API int32_t GetSignals(uint32_t addr, uint32_t n, uint32_t* values);

/* One short capture of every channel at 1 MHz into a buffer of its own
 * (made and deleted here: afterwards no sample buffer is current). digital =
 * channels 0-15 of sample 100. ch1 and ch2 = the mean voltage of analog
 * channel 1 and 2 in hundredths of a volt, truncated toward zero, when the
 * capture measured them; this system captures no analog channel, so both are
 * VELTRA_NO_VOLTAGE. Ends the running activity first. 1 read; 0, with
 * nothing written, when the buffer cannot be made, the capture does not
 * start, loses samples or does not finish within 3 s. Null pointers are
 * skipped. */
#define VELTRA_NO_VOLTAGE INT32_MIN
VELTRA_API uint32_t GetAllSignals(int32_t* ch1, int32_t* ch2, uint32_t* digital);

/* The pod self-test: surveys the devices of the pod's class and writes what
 * it finds, with a "***TEST FAILED***" line for every deviation, to
 * kqlog.txt in the current folder (CR LF lines). Uses only the enumeration
 * object. unused: not used. Always 1, also when the log cannot be written. */
VELTRA_API int32_t TestKQPod(uint32_t* unused);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_H */
