/*
 * Plays the generator images. A start command loads a 32-byte waveform record whose loop sets the
 * sample rate, and bulkOutDue paces each EP2 data transfer against a playhead, so onBulkOut takes
 * a transfer only once the bytes ahead of it have played. For the head transfer, bulkOutDue runs
 * first and leaves headDue_ and headAfterDry_; onBulkOut then uses them to move the playhead and
 * to count a gap when data came after the pod ran dry. Before a start, EP2 transfers wait with
 * time_point::max(), and the start releases them through serveAgain.
 */
#include "sim/pod/generator_behaviour.h"

#include <algorithm>

#include "sim/pod/image_commands.h"
#include "sim/pod/sim_pod.h"

namespace veltra::sim {

namespace {

using namespace image_commands;

constexpr std::uint32_t kStartLength = 33;

// GPIF opcode bits and the decision-state branch fields.
constexpr std::uint8_t kOpDecision = 0x01;
constexpr std::uint8_t kOpNext = 0x04;

}  // namespace

double generatorSampleRate(const std::array<std::uint8_t, 32>& record) {
    // Looks for the first of states 0 to 6 that is a decision state with the next bit set; bytes 0
    // to 7 of the record are each state's length or branch field and bytes 8 to 15 its opcode.
    for (unsigned d = 0; d < 7; ++d) {
        const std::uint8_t op = record[8 + d];
        if ((op & kOpDecision) == 0 || (op & kOpNext) == 0) continue;
        const unsigned back = record[d] & 0x07;  // branch while EP2 is not empty
        // A branch target after the decision state forms no loop, so the search ends and the 24
        // MHz default is returned.
        if (back > d) break;
        unsigned clocks = 0;
        for (unsigned s = back; s <= d; ++s) {
            const bool decision = (record[8 + s] & kOpDecision) != 0;
            // A decision state takes one clock and any other state its count, where 0 means 256.
            // For example, states 0 and 1 of 2 clocks each that loop through decision state 2 give
            // 5 clocks, and 48 MHz / 5 = 9.6 MHz.
            clocks += decision ? 1 : (record[s] == 0 ? 256 : record[s]);
        }
        return kInterfaceClockHz / clocks;
    }
    return kInterfaceClockHz / 2;
}

unsigned GeneratorBehaviour::bytesPerSample() const {
    return image() == firmware::ImageId::Generator16 ? 2 : 1;
}

void GeneratorBehaviour::onBulkOut(SimPod& pod, std::uint8_t address, const std::uint8_t* data,
                                   std::uint32_t len) {
    if (address == kDataOutEndpoint) {
        played_.insert(played_.end(), data, data + len);
        // A transfer that bulkOutDue found queued after the playhead (the pod had run dry) adds
        // one gap, capped at 255. This happens only once data has flowed since the start, so the
        // first transfer after a start never counts.
        if (headAfterDry_ && flowed_)
            setGapCount(static_cast<std::uint8_t>(std::min(255, gapCount() + 1)));
        flowed_ = true;
        // Taken late (the transfer was held, or the pod's thread was late):
        // the pod plays it from now.
        playhead_ = pod.speed() > 0 ? std::max(headDue_, Clock::now()) : Clock::now();
        return;
    }
    if (address != kCommandEndpoint) return;
    // Only a 33-byte packet that starts with GO is a start; it clears the gaps and flowed_, so a
    // restart reports only its own losses.
    if (len == kStartLength && data[0] == kCmdGo) {
        std::copy(data + 1, data + kStartLength, record_.begin());
        active_ = true;
        setGapCount(0);
        flowed_ = false;
        playhead_ = Clock::now();
        ++starts_;
        // The transfers held in the FIFO start to move.
        pod.serveAgain(kDataOutEndpoint);
    } else if (isStop(data, len)) {
        // A stop keeps record_ and played_; later EP2 transfers then wait with time_point::max()
        // in bulkOutDue.
        active_ = false;
    }
}

bool GeneratorBehaviour::onStatusRead(SimPod& pod, std::vector<std::uint8_t>& packet) {
    (void)pod;
    // Each read gives only the status byte and never the gap count, so these reads do not
    // alternate as the other images' reads do.
    packet = {statusByte()};
    return true;
}

GeneratorBehaviour::Clock::time_point GeneratorBehaviour::bulkOutDue(SimPod& pod,
                                                                     std::uint8_t address,
                                                                     std::uint32_t len,
                                                                     Clock::time_point queued,
                                                                     Clock::time_point now) {
    if (address != kDataOutEndpoint) return now;
    // Before a start or after a stop, data waits until serveAgain is called.
    if (!active_) return Clock::time_point::max();
    const double speed = pod.speed();
    // Notes whether this head transfer was queued after the pod had played everything; onBulkOut
    // reads it when the transfer is taken.
    headAfterDry_ = speed > 0 && queued > playhead_;
    if (speed <= 0) return now;
    const double bytesPerSecond = generatorSampleRate(record_) * bytesPerSample() * speed;
    const auto start = std::max(queued, playhead_);
    // Due when its bytes finish playing, counted from the later of the queue time and the
    // playhead. For example, 512 bytes on the 8-bit image at 1 MHz and speed 1 take 512 µs.
    headDue_ = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(len / bytesPerSecond));
    return headDue_;
}

}  // namespace veltra::sim
