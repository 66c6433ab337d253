// The data handlers that the reader threads call with each completed block.
//
// DigitalHandleData takes a raw 65,536-byte block from StreamProcDigital (or
// the capture reader). While the ring's stream flag is set it copies the
// block unchanged into the StreamBufferRing; otherwise it passes the block to
// the capture path.
//
// ExtHandleData takes the bytes of one ExtStreamProc transfer, however many
// arrived, turns each into channel order through ChannelMapLow and puts the
// whole 32-bit words of them into the next ring slot.
//
// Both return at once when the running flag is 0, and run under the
// HandlerLock. A full ring drops the block whole and sets the overflow flag.
#pragma once

#include <cstdint>

namespace veltra {

// block holds a full pod block of kStreamBufferBytes; the reader hands on
// nothing shorter (a short, failed or cancelled transfer is not a block).
void DigitalHandleData(const std::uint8_t* block, std::uint32_t length);

// length is what the transfer delivered, at most kStreamBufferBytes.
void ExtHandleData(const std::uint8_t* block, std::uint32_t length);

// The capture path of DigitalHandleData, entered with the running flag 1 and
// the HandlerLock held. The capture engine installs it; without one, capture
// blocks are ignored.
using DigitalCapturePath = void (*)(const std::uint8_t* block, std::uint32_t length);
void setDigitalCapturePath(DigitalCapturePath path);

// A block that the pod sent but that never arrived whole (the transfer
// failed, was cancelled after a stall or came back short). While streaming,
// the consumer learns of it through the ring's overflow flag; in a triggered
// capture it is counted, and the capture reports the count with its gaps, so
// that a caller knows the buffer is not one unbroken piece of the stream.
void noteLostBlock();

// Blocks a capture lost since the last reset (the capture start resets it).
std::uint32_t lostCaptureBlocks();
void resetLostCaptureBlocks();

}  // namespace veltra
