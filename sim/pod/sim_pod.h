// SimPod: one simulated pod on a simulated bus (sim_bus.h), in process.
//
// The pod is the FX2 silicon as the host sees it; the program that runs on it
// is a PodBehaviour (pod_behaviour.h). The silicon part:
//   - ids, alternate settings with their endpoint lists, maximum packet size;
//   - the 8051 loader: vendor request 0xA0 writes (or reads) 8051 memory at
//     the address in value; writing bit 0 of the CPU control register 0xE600
//     holds the 8051 in reset (1) or lets it run (0). Leaving reset starts
//     the behaviour that recogniseImage() gives for the memory;
//   - EP1 IN (0x81): a queue of status packets that behaviours or tests push;
//     an IN transfer takes one packet (cut to its length), or asks the
//     behaviour for one, or waits for one;
//   - the I2C EEPROM on the pod's board (for the EEPROM access image);
//   - 0x86: the sample stream. Once sampling has started it delivers the
//     bytes of a Stimulus at the sample rate times the bytes per sample,
//     times the speed factor (0: as fast as the host asks). A transfer
//     completes when its whole length has been produced. Whether the pod's
//     clock runs on while the host has no transfer queued is the
//     configuration's SampleClock;
//   - 0x02: a sink that keeps every byte; 0x01: commands, recorded;
//   - a record of every control transfer and every EP1 OUT command, with
//     its time;
//   - injected faults (Fault), counted per endpoint in the order the
//     transfers were queued.
// Transfers on one endpoint complete in the order they were queued. Those
// that can complete at once do so on the caller's thread; the pod's own
// thread (at time-critical priority, as a backend's delivery thread runs:
// usb/usb.h) completes the others when their time comes. A test may hold
// that delivery back (holdDelivery) to play a host that starves it.
// The sample stream's bytes are made on the pod's own thread alone, at the
// normal priority and with the pod unlocked: on a real pod the silicon makes
// them, so their cost must neither run on the host's time-critical reader
// nor hold a core or the pod away from the rest of the machine.
//
// All operations are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/pod/pod_behaviour.h"
#include "sim/stimulus.h"
#include "usb/usb.h"

namespace veltra::sim {

using PodClock = std::chrono::steady_clock;

inline constexpr std::uint8_t kCommandEndpoint = 0x01;  // EP1 OUT
inline constexpr std::uint8_t kStatusEndpoint = 0x81;   // EP1 IN
inline constexpr std::uint8_t kDataOutEndpoint = 0x02;  // EP2 OUT
inline constexpr std::uint8_t kSampleEndpoint = 0x86;   // EP6 IN

inline constexpr std::uint8_t kLoaderRequest = 0xA0;
inline constexpr std::uint16_t kCpuControlAddress = 0xE600;
inline constexpr std::size_t kProgramMemoryBytes = 0x4000;

using StimulusFactory = std::function<std::unique_ptr<Stimulus>(const StimulusParams&)>;
// The gap count that a capture image reports for a stream started with this
// divider (capture_behaviour.h).
using CaptureGaps = std::function<std::uint8_t(std::uint8_t divider)>;

// What the pod's sample clock does while the host has no transfer queued on
// 0x86 (with a speed factor above 0; at 0 there is no clock).
enum class SampleClock : std::uint8_t {
    // It runs on, as a real pod's does: the samples of that time are served
    // at once when transfers come again. The demo and the benchmarks stream
    // so, and so do tests whose subject is keeping up.
    FreeRunning,
    // It waits, as if the pod's FIFO held the samples but never overflowed:
    // the stream goes on from where it stopped once a transfer is queued.
    // Nothing is lost however far the host falls behind, so a test that
    // checks what was streamed or decoded does not depend on the machine's
    // speed. (A consumer that stops reading still fills the driver's ring.)
    WaitsForHost,
};

struct PodConfig {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t releaseNumber = 0;
    // The endpoint addresses of each alternate setting, control endpoint
    // excluded. Setting 0 has only the control endpoint.
    std::vector<std::vector<std::uint8_t>> altSettings{{}, {0x01, 0x81, 0x02, 0x86}};
    std::uint16_t maxPacketSize = 512;  // 512 on a high-speed port, 64 on full speed
    // Pacing of the sample stream: 1 real time, k k times faster, 0 as fast
    // as the host asks.
    double speed = 1.0;
    SampleClock sampleClock = SampleClock::FreeRunning;
    // While this answers true, sample transfers that the pod has filled wait
    // for delivery, as completions do whose delivery thread is behind
    // (usb::Endpoint::completionsWaiting answers true). A test whose
    // consumer may be slower than the pod (a sanitizer build on a busy
    // machine) answers whether the driver's ring is filling, so that the
    // stream waits for the consumer instead of overflowing. None: never.
    std::function<bool()> consumerBehind;
    // What 0x86 streams once sampling starts. None: the pod sends no samples.
    StimulusFactory samples;
    // What the capture images report as lost. None: nothing is lost.
    CaptureGaps captureGaps;
};

// A fault for the next transfers on one endpoint.
struct Fault {
    enum class Kind : std::uint8_t {
        Fail,   // the transfer completes with an error; nothing reaches the behaviour
        Stall,  // the transfer is held for `stall`, then served as usual
        Short,  // the transfer moves only `length` bytes (0: an empty completion)
    };
    Kind kind = Kind::Fail;
    std::uint8_t endpoint = 0;           // address, 0 for the control endpoint
    int request = -1;                    // control: only transfers with this request (-1: any)
    std::uint32_t skip = 0;              // matching transfers let through first
    std::uint32_t count = 1;             // matching transfers it hits
    std::chrono::milliseconds stall{0};  // Stall
    std::uint32_t length = 0;            // Short

    static Fault failControl(int request = -1, std::uint32_t skip = 0) {
        Fault f;
        f.request = request;
        f.skip = skip;
        return f;
    }
    static Fault fail(std::uint8_t endpoint, std::uint32_t skip = 0) {
        Fault f;
        f.endpoint = endpoint;
        f.skip = skip;
        return f;
    }
    static Fault stallFor(std::uint8_t endpoint, std::chrono::milliseconds t,
                          std::uint32_t skip = 0) {
        Fault f;
        f.kind = Kind::Stall;
        f.endpoint = endpoint;
        f.stall = t;
        f.skip = skip;
        return f;
    }
    static Fault shortTransfer(std::uint8_t endpoint, std::uint32_t length,
                               std::uint32_t skip = 0) {
        Fault f;
        f.kind = Kind::Short;
        f.endpoint = endpoint;
        f.length = length;
        f.skip = skip;
        return f;
    }
};

struct ControlRecord {
    PodClock::time_point time;
    usb::ControlSetup setup;
    std::vector<std::uint8_t> data;  // sent (OUT) or returned (IN)
    bool ok = false;
};

struct CommandRecord {
    PodClock::time_point time;
    std::vector<std::uint8_t> bytes;
    bool ok = false;  // false: failed by an injected fault, not seen by the behaviour
};

class SimEndpoint;
class SimDevice;
struct SimTransfer;

class SimPod {
  public:
    explicit SimPod(PodConfig config);
    ~SimPod();
    SimPod(const SimPod&) = delete;
    SimPod& operator=(const SimPod&) = delete;

    const PodConfig& config() const { return config_; }

    // ---- the host side, as the pod sees it
    std::uint8_t altSetting() const;
    // Unplugged: no longer on the bus, every transfer fails.
    bool unplugged() const;

    // ---- the program
    // Replaces the running behaviour (none: the pod answers nothing). A
    // behaviour given here runs as if its image had just been started, but
    // without onStart.
    void setBehaviour(std::unique_ptr<PodBehaviour> behaviour);
    // Calls f with the running behaviour (or null), with the pod locked.
    void withBehaviour(const std::function<void(PodBehaviour*)>& f);
    bool cpuHeld() const;
    std::vector<std::uint8_t> memory(std::uint16_t address, std::size_t len) const;

    // ---- pod-side operations (for behaviours and tests)
    // Queues one status packet on EP1 IN.
    void pushStatus(std::vector<std::uint8_t> packet);
    std::size_t pendingStatusPackets() const;
    // Queues one reply on 0x86, served before the sample stream: an IN
    // transfer takes it whole (cut to its length) and ends there, as a short
    // packet ends a USB transfer.
    void pushSampleReply(std::vector<std::uint8_t> reply);
    // The pod's I2C EEPROM: 64 KiB, 0xFF when new, addresses wrap. It keeps
    // its content across downloads.
    void writeEeprom(std::uint16_t address, const std::uint8_t* data, std::size_t len);
    void readEeprom(std::uint16_t address, std::uint8_t* data, std::size_t len) const;
    // Starts the sample stream at sampleRateHz with channels 8 (one byte a
    // sample) or 16 (two bytes), from the configured stimulus.
    void startSampling(double sampleRateHz, unsigned channels);
    // The same from the given source, bytesPerSample bytes a sample.
    void startSampling(double sampleRateHz, unsigned bytesPerSample,
                       std::unique_ptr<Stimulus> source);
    void stopSampling();
    bool sampling() const;
    double sampleRate() const;
    // Stream bytes delivered on 0x86 since sampling started.
    std::uint64_t samplesBytesDelivered() const;
    void setSpeed(double speed);
    double speed() const;
    // Holds back the delivery of every completion for `time` from now, as
    // a host whose delivery thread gets no processor: the pod goes on
    // sampling (its transfers complete on its side, see
    // usb::Endpoint::completionsWaiting), but none is signalled before
    // then. Cancellations by the host still complete at once.
    void holdDelivery(std::chrono::milliseconds time);
    // Makes each abort by the host (usb::Endpoint::abort) take `time` before
    // it cancels anything, as a kernel that is slow to give the transfers
    // back: a thread that aborts on its way out, such as a reader whose
    // capture completed, is held that long. 0, the default: at once. (The
    // libusb backend cancels transfer by transfer and is not held.)
    void delayCancellations(std::chrono::milliseconds time);
    // Replaces PodConfig::consumerBehind (none: the pod never waits for the
    // consumer), for a test whose subject is the overflow.
    void setConsumerBehind(std::function<bool()> behind);
    // Serves the queue of an endpoint again: for a behaviour whose state
    // changed so that a held transfer may now be taken (bulkOutDue).
    void serveAgain(std::uint8_t address);

    // ---- records
    std::vector<ControlRecord> controlLog() const;
    std::vector<CommandRecord> commandLog() const;
    std::vector<std::uint8_t> sinkBytes() const;
    // The transfers that the host cancelled on endpoint `address` (by abort
    // or by finishing one still pending), in the order it cancelled them,
    // each by its queue number: 0 for the first transfer queued on that
    // endpoint since the pod was plugged, and so on.
    std::vector<std::uint32_t> cancelledTransfers(std::uint8_t address) const;
    void clearRecords();

    // ---- faults
    void injectFault(const Fault& fault);
    void clearFaults();

  private:
    friend class SimEndpoint;
    friend class SimDevice;
    friend class SimBus;

    struct Queue {
        std::deque<SimTransfer*> pending;
        bool busy = false;
        std::uint32_t queued = 0;  // transfers queued so far: the next one's number
        std::vector<std::uint32_t> cancelled;
    };
    struct ArmedFault {
        Fault fault;
        std::uint32_t seen = 0;
    };

    // Host-side operations (SimDevice, SimEndpoint, SimBus).
    bool hasEndpoint(std::uint8_t setting, std::uint8_t address) const;
    bool selectAltSetting(std::uint8_t setting);
    void submit(SimTransfer* t);
    void cancel(SimEndpoint* owner);  // every pending transfer of owner
    void cancelOne(SimTransfer* t);
    void markUnplugged();
    // Whether the head of owner's queue could be served now but waits for
    // its delivery (usb::Endpoint::completionsWaiting).
    bool completionsWaiting(const SimEndpoint* owner);

    void applyFaults(SimTransfer* t);
    // Serves the queue of address as far as possible. Returns the time at
    // which its head can next be served (max() when it waits for an event).
    PodClock::time_point serve(std::uint8_t address, PodClock::time_point now);
    bool serveHead(SimTransfer* t, PodClock::time_point now, PodClock::time_point& due);
    // When t, at the head of its queue, can be served: not after now when
    // at once, max() when it waits for an event such as a status packet.
    PodClock::time_point readyAt(SimTransfer* t, PodClock::time_point now);
    // The sample clock stops (WaitsForHost) when the host's last transfer
    // on 0x86 has gone, and goes on when the next one is queued.
    void pauseSampleClock(PodClock::time_point now);
    void resumeSampleClock(PodClock::time_point now);
    void serveControl(SimTransfer* t);
    void serveBulkOut(SimTransfer* t);
    void complete(SimTransfer* t, bool ok, std::uint32_t actual);
    // Completes the IN transfer t with the packet at the front of queue,
    // cut to want bytes, and drops that packet.
    void completeWithFront(SimTransfer* t, std::uint32_t want,
                           std::deque<std::vector<std::uint8_t>>& queue);
    void cancelPendingBulk();
    void writeMemory(std::uint16_t address, const std::uint8_t* data, std::uint32_t len);
    void wakeWorker();
    void workerLoop();
    // On the pod's own thread, with lock holding the pod once: makes the
    // sample bytes that the head of 0x86 waits for (samplesWanted_), with
    // the pod unlocked meanwhile.
    void makeSamples(std::unique_lock<std::recursive_mutex>& lock);
    // The stream's source is replaced (none: sampling ends). Bytes made from
    // the old one are dropped.
    void replaceSource(std::shared_ptr<Stimulus> source);

    const PodConfig config_;
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any wake_;
    std::thread worker_;
    bool stopping_ = false;

    bool unplugged_ = false;
    std::uint8_t altSetting_ = 0;
    std::map<std::uint8_t, Queue> queues_;
    std::vector<ArmedFault> faults_;

    std::unique_ptr<PodBehaviour> behaviour_;
    std::vector<std::uint8_t> memory_;
    bool cpuHeld_ = true;

    std::deque<std::vector<std::uint8_t>> status_;
    std::deque<std::vector<std::uint8_t>> replies_;
    std::vector<std::uint8_t> eeprom_ = std::vector<std::uint8_t>(0x10000, 0xFF);

    std::shared_ptr<Stimulus> source_;
    std::uint64_t sourceNumber_ = 0;  // counts the replacements of source_
    // Sample bytes made and not yet delivered, and how many the head of 0x86
    // waits for (0: none).
    std::vector<std::uint8_t> made_;
    std::size_t samplesWanted_ = 0;
    std::vector<std::uint8_t> scratch_;  // the pod's own thread only
    double sampleRate_ = 0;
    unsigned bytesPerSample_ = 1;
    double speed_;
    PodClock::time_point anchorTime_{};
    std::uint64_t anchorBytes_ = 0;
    std::uint64_t delivered_ = 0;
    bool clockPaused_ = false;
    PodClock::time_point pausedAt_{};
    PodClock::time_point deliveryHeldUntil_{};
    std::chrono::milliseconds cancellationDelay_{0};
    std::function<bool()> consumerBehind_;

    std::vector<ControlRecord> controlLog_;
    std::vector<CommandRecord> commandLog_;
    std::vector<std::uint8_t> sink_;
};

}  // namespace veltra::sim
