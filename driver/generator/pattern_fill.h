// The fill step: what goes into one 65,536-byte transfer before it is queued.
//
// A transfer carries 65,536 / bytesPerUnit(form) units. They come from the
// pattern at the read position; when the pattern is used up the rest of the
// transfer wraps to the pattern's first word (looping) or repeats the idle
// value. So the fill never reads past the pattern's last word, whatever its
// length, and a looping pattern repeats seamlessly even when its length is
// not a whole number of transfers.
#pragma once

#include <cstdint>

#include "generator/pod_format.h"

namespace veltra::generator {

struct PatternCursor {
    const std::uint32_t* words = nullptr;  // the pattern
    std::uint32_t length = 0;              // its length in words (units); 0: idle only
    std::uint32_t position = 0;            // next word to send; stays at length once used up
    bool loop = false;
};

// Fills out (kTransferBytes bytes) in the given form from the cursor, or from
// idle (at least 65,536 words) once a pattern without loop is used up, and
// advances the cursor. Returns how often the pattern wrapped to word 0.
std::uint32_t fillTransfer(std::uint8_t* out, PodForm form, PatternCursor& cursor,
                           const std::uint32_t* idle, const ChannelMaps& maps);

// The fill steps of the three writers on the driver's state: nothing is
// written while the running flag is clear; a wrap sets poststore and
// poststoreBase back to the pattern's length. True when the buffer was
// filled: one that was not still holds what it held before, which must not
// go to the pod.
bool FillNext(std::uint8_t* buffer);          // plain form, GeneratorWidth
bool FillNextSG(std::uint8_t* buffer);        // SG form, GeneratorWidth
bool FillNextVariable(std::uint8_t* buffer);  // the variable loop, words unchanged

}  // namespace veltra::generator
