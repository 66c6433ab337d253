/*
 * VeltraAsync.h: the exports of libVeltraAsync.so (BusId 1).
 *
 * The plug-in monitors up to eight asynchronous serial (UART) lines of the
 * pod at once, all with one baud rate and character format. Every character
 * becomes one line of text in the ring and the output file (the skeleton's
 * exports, extractor_exports.h): its time in seconds, then "TX" with the byte
 * in the first column for the lowest watched line, or "RX" with the byte in
 * the second column for the others:
 *     "\n0.123456,TX,55,  ,"      "\n0.123789,RX,  ,0D,"
 * The decoder also queues every change of the unwatched lines (type-0
 * events); those are not printed.
 */
#ifndef VELTRA_ASYNC_H
#define VELTRA_ASYNC_H

#include "extractor_exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One queued event, 16 bytes. */
typedef struct AsyncEvent {
    uint64_t sample; /* sample number of the event (a character's start edge) */
    uint8_t type;    /* 0: the unwatched lines changed; 1: a character */
    uint8_t channel; /* index of the line among the watched ones, lowest 0 */
    uint8_t data;    /* the character's low 8 bits; 0 for type 0 */
    uint8_t flags;   /* bit 0 parity error, bit 1 framing error; 0 for type 0 */
    uint8_t raw;     /* type 1: the sample byte at the start edge;
                        type 0: the new value of the unwatched lines */
    uint8_t spare[3];
} AsyncEvent;

/* Starts monitoring. Returns 1 started; 0 when the pod could not be prepared
 * or the format cannot be decoded within the decoder's window and per-block
 * event list; nothing is started then. Refused: more than 16 data bits, a
 * stop code that puts the tested stop bit past bit 19 of the character, a
 * baud rate so low that a character reaches past the window's second half
 * (at 1 MHz below 176 baud for 8 data bits, parity and two stop bits), and
 * one so high, for the number of lines, that a block could hold more events
 * than the per-block list (far above the sample rate). A baud rate of 0 reads
 * every bit at the start edge: a character of 0 with a framing error at each
 * falling edge, refused for more than four lines.
 *   pod          pod number
 *   baud         bits per second of every watched line
 *   dataBits     data bits per character (the front end offers 5 to 8)
 *   parity       0 none, 1 mark, 2 space, 3 even, 4 odd
 *   channelMask  bit n set: line n (sample bit 1 << n) is watched
 *   msbFirst     nonzero: most significant data bit first
 *   stopCode     2 one stop bit, 3 one and a half, 4 two
 * The stream runs at 1, 2, 3, 4, 6, 8, 12, 16 or 24 MHz, chosen by the baud
 * rate (1 MHz below 500,000 baud). */
VELTRA_PLUGIN_API int32_t StartExtraction(uint32_t pod, uint32_t baud, uint32_t dataBits,
                                          uint32_t parity, uint8_t channelMask, uint8_t msbFirst,
                                          uint8_t stopCode);

/* Resets the decoder for the first channelCount lines of the table that
 * StartExtraction built, at sampleRate Hz: fills the 131,072-byte sample
 * window with 0xFF, clears every line's level, resume point and flags,
 * empties the event queue and sets the sample counter to 0. Returns a null
 * pointer. */
VELTRA_PLUGIN_API uint8_t* AsyncDecodeLiveReset(uint32_t channelCount, uint32_t sampleRate);

/* Decodes the first half of the sample window (looking ahead into the
 * second) and queues its events in time order: on a tie, type 0 first, then
 * the lines in table order. Returns a null pointer. */
VELTRA_PLUGIN_API uint8_t* AsyncDecodeLive(void);

/* Takes the oldest queued event: 1 copied to *event, 0 the queue is empty.
 * It takes from the queue that the worker thread drains. */
VELTRA_PLUGIN_API uint32_t ReadNextEvent(AsyncEvent* event);

#ifdef __cplusplus
}
#endif

#endif /* VELTRA_ASYNC_H */
