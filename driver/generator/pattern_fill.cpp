/*
 * Fills one transfer for a writer thread from the pattern of the last start, in the pod byte form
 * that writer plays. fillTransfer moves a PatternCursor through the pattern in runs, wrapping to
 * word 0 or padding with idle words. The three fill steps build the cursor from the shared state,
 * store the advanced position back, and reset the poststore count after any wrap.
 */
#include "generator/pattern_fill.h"

#include <algorithm>
#include <atomic>

#include "capture/capture_state.h"
#include "generator/generator_state.h"
#include "stream/worker_flags.h"

namespace veltra::generator {

std::uint32_t fillTransfer(std::uint8_t* out, PodForm form, PatternCursor& cursor,
                           const std::uint32_t* idle, const ChannelMaps& maps) {
    const std::uint32_t unitBytes = bytesPerUnit(form);
    const std::uint32_t units = kTransferBytes / unitBytes;
    std::uint32_t wraps = 0;
    std::uint32_t done = 0;
    // Each pass packs a run up to the pattern end or the transfer end, rewinds when looping, or
    // pads the rest with idle words and ends. A length of 0 never rewinds, so the loop cannot
    // spin. Example: 65,536 units from a looping 40,000-word pattern gives 40,000 words, a wrap,
    // then 25,536 words, and returns 1.
    while (done < units) {
        if (cursor.position < cursor.length) {
            const std::uint32_t k = std::min(units - done, cursor.length - cursor.position);
            packUnits(form, cursor.words + cursor.position, k, out + std::size_t{done} * unitBytes,
                      maps);
            cursor.position += k;
            done += k;
        } else if (cursor.loop && cursor.length > 0) {
            cursor.position = 0;
            ++wraps;
        } else {
            packUnits(form, idle, units - done, out + std::size_t{done} * unitBytes, maps);
            done = units;
        }
    }
    return wraps;
}

namespace {

// Both are set to the full length, so the percent shown starts again from a whole pass.
void restartCount(std::uint32_t length) {
    publish(gCapture.poststore, length);
    publish(gCapture.poststoreBase, length);
}

bool fillFromPattern(std::uint8_t* buffer, PodForm form) {
    if (!gWorkerFlags.isRunning()) return false;
    const GeneratorState& g = gGenerator;
    CaptureState& cs = gCapture;
    PatternCursor cursor{g.pattern, g.patternWords, cs.dptr, g.loop != 0};
    if (fillTransfer(buffer, form, cursor, g.idleBlock, gChannelMaps) > 0)
        restartCount(g.patternWords);
    cs.dptr = cursor.position;
    return true;
}

}  // namespace

bool FillNext(std::uint8_t* buffer) {
    return fillFromPattern(buffer, plainForm(gGenerator.width));
}

bool FillNextSG(std::uint8_t* buffer) {
    return fillFromPattern(buffer, sgForm(gGenerator.width));
}

bool FillNextVariable(std::uint8_t* buffer) {
    if (!gWorkerFlags.isRunning()) return false;
    GeneratorState& g = gGenerator;
    // exchange clears the flag as it reads it, so each request is taken once. The new length is
    // applied before the cursor is built, which lets this transfer already play from word 0.
    if (g.variableLoopRestart.exchange(false)) {
        g.variableLoopLength.store(g.variableLoopNewLength.load());
        g.variableLoopPosition.store(0);
        // A new loop length is a new count: the percent is of the new loop.
        restartCount(g.variableLoopLength.load());
    }
    PatternCursor cursor{g.pattern, g.variableLoopLength.load(), g.variableLoopPosition.load(),
                         g.loop != 0};
    if (fillTransfer(buffer, PodForm::Raw, cursor, g.idleBlock, gChannelMaps) > 0)
        restartCount(cursor.length);
    g.variableLoopPosition.store(cursor.position);
    return true;
}

}  // namespace veltra::generator
