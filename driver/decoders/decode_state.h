// State that the offline decoders share with the packet presenter.
//
// One decode runs at a time in the process, on the caller's thread, so these
// are plain variables: the decoder writes them, the presenter reads them while
// the decoder feeds it.
#pragma once

#include <cstdint>

namespace veltra {

// Sample rate of the current decode in Hz, set by every presenter-capable
// decoder at its start from the RateCode. The presenter's TIMEOUT test divides
// by it (a rate of 0 means no timeout can be measured).
extern std::int32_t DecodeSampleRate;

// Bytes written so far to the current decoder output file, every line end
// counted as two (CR LF). Copied into every entry sent to the presenter and
// printed as the end of each packet's span in the packet file.
extern std::uint32_t DecodeTextOffset;

}  // namespace veltra
