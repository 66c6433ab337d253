// Pieces that the skeleton's own files share; bus parts use extractor.h.
#pragma once

#include <cstdint>

namespace veltra::extractor {

// Reports and clears the text ring's overflow flag.
bool TakeRingOverflow();

// Where the next text byte goes (0 to size - 1); for inspection.
std::uint32_t RingWriteIndex();

// The ring's room once pending more bytes have been put in (0 when they
// would not fit). Producer side only.
std::uint32_t RingRoomAfter(std::uint32_t pending);

// The output file's state, made before the worker's stop at exit is
// registered, so that the file is closed at exit after the worker has
// stopped writing it.
void MakeOutputFile();

// True once a write of the output file failed: the extraction then stops
// decoding (the file keeps what it took). Cleared by the next open, and by a
// new run unless the file that failed is still open.
bool OutputFileFailed();
void BeginOutputOfARun();

// Worker thread, when it finds no block waiting: hands the text written so
// far to the file, at most every 100 ms, so that a failing file is found
// while the run goes on.
void FlushOutputFileWhenIdle();

}  // namespace veltra::extractor
