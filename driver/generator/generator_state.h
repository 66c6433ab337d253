// The generator's own process-wide state (all 0 at load). The rest of what a
// generation uses lives in the capture state (capture/capture_state.h):
// sampleBuffer is the pattern, bigBufferLength its length in words, dptr the
// next word to send, poststore the units the pod has still to take (samples
// in the plain forms, words in the SG and variable forms), poststoreBase its
// value at the start or the last wrap, triggered the started flag.
//
// The writer plays the pattern it was started with (pattern, patternWords),
// never the current sample buffer: a buffer made or deleted while it runs
// changes sampleBuffer and bigBufferLength, not what the writer reads.
//
// Threads: the host's thread writes everything here in a start, before the
// writer exists. While the writer runs it alone writes dptr, poststore,
// poststoreBase and triggered; the host's thread only reads them (through
// observe, capture_state.h: each is a figure for a status display, nothing
// else is handed over through it). ChangeBufferLength reaches a running writer only
// through the atomics below.
#pragma once

#include <atomic>
#include <cstdint>

#include "link/transfer_queue.h"

namespace veltra::generator {

inline constexpr std::uint32_t kTransferBytes = TransferQueue::kBufferBytes;
inline constexpr std::uint32_t kIdleBlockWords = 65536;

struct GeneratorState {
    std::uint32_t width = 0;  // GeneratorWidth: 8 or 16
    std::uint8_t loop = 0;    // GeneratorLoop: the pattern restarts when used up
    // IdleBlock: the idle value of the last start, as many words as the
    // largest transfer takes.
    std::uint32_t idleBlock[kIdleBlockWords] = {};

    // The pattern of the last start and its length in words (units of the
    // form), as the writer reads them: set by a start only, while no writer
    // runs.
    const std::uint32_t* pattern = nullptr;
    std::uint32_t patternWords = 0;

    // The variable loop: words [0, variableLoopLength) of the pattern, played
    // from variableLoopPosition on; the length is never 0 nor beyond
    // patternWords. While the writer runs, only its fill writes the two.
    std::atomic<std::uint32_t> variableLoopLength{0};    // VariableLoopLength
    std::atomic<std::uint32_t> variableLoopPosition{0};  // VariableLoopPosition
    // Set by ChangeBufferLength after variableLoopNewLength: the writer's
    // next fill takes the new length and starts the loop again from word 0.
    std::atomic<std::uint32_t> variableLoopNewLength{0};
    std::atomic<bool> variableLoopRestart{false};
};

extern GeneratorState gGenerator;

// True while the generator's stop is the registered one (it may have played
// out by itself). Called with the activity guard held.
bool generatorIsTheRunningActivity();

}  // namespace veltra::generator
