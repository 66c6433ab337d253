/*
 * Simulates the pod's USB side. SimEndpoint and SimDevice call submit, cancel, cancelOne,
 * selectAltSetting and markUnplugged, which queue or end SimTransfer records in per-endpoint
 * queues. serve walks a queue head by head: readyAt says when the head may complete, and serveHead
 * completes it through complete, which signals the transfer's Overlapped. Anything not ready at
 * once is left to the pod's own thread, started on first need by wakeWorker; it serves every queue
 * again at the earliest due time and makes sample bytes with the pod unlocked. One recursive mutex
 * guards all state, so behaviour hooks may call pod operations while a queue is being served.
 */
#include "sim/pod/sim_pod.h"

#include <algorithm>
#include <cstring>

#include "sim/pod/sim_device.h"
#include "thread/thread.h"

namespace veltra::sim {

namespace {
// Returned by serve and readyAt when nothing is due at a known time: the queue emptied, or its
// head waits for an event. The worker then waits without a deadline.
constexpr auto kNever = PodClock::time_point::max();
// How often a pod held by PodConfig::consumerBehind asks again.
constexpr auto kConsumerLookMs = std::chrono::milliseconds(1);
}  // namespace

// memory_ holds one zero byte per 16-bit address, so the loader's reads and writes clamp against
// its size. speed_ and consumerBehind_ start from the configuration; setSpeed and
// setConsumerBehind may change them later.
SimPod::SimPod(PodConfig config)
    : config_(std::move(config)),
      memory_(0x10000, 0),
      speed_(config_.speed),
      consumerBehind_(config_.consumerBehind) {}

// stopping_ is set under the lock so the worker sees it once woken, and the worker is joined
// before the members it uses are destroyed; a pod that never needed its thread has nothing to
// join.
SimPod::~SimPod() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

// ---- host side -------------------------------------------------------------

std::uint8_t SimPod::altSetting() const {
    std::lock_guard lock(mutex_);
    return altSetting_;
}

bool SimPod::unplugged() const {
    std::lock_guard lock(mutex_);
    return unplugged_;
}

// Reads only the const configuration, so it takes no lock; a setting out of range has no
// endpoints.
bool SimPod::hasEndpoint(std::uint8_t setting, std::uint8_t address) const {
    if (setting >= config_.altSettings.size()) return false;
    const auto& eps = config_.altSettings[setting];
    return std::find(eps.begin(), eps.end(), address) != eps.end();
}

bool SimPod::selectAltSetting(std::uint8_t setting) {
    std::lock_guard lock(mutex_);
    if (unplugged_ || setting >= config_.altSettings.size()) return false;
    // Reselecting the current setting cancels nothing.
    if (setting == altSetting_) return true;
    // As on a real device, a new interface setting ends what was pending on
    // the endpoints of the old one.
    cancelPendingBulk();
    altSetting_ = setting;
    if (behaviour_) behaviour_->onAltSetting(*this, setting);
    return true;
}

// Every queue is emptied, the control queue included; complete removes each head from pending,
// which ends the loop. Transfers submitted afterwards are failed by serveHead as soon as they are
// served, because readyAt answers now for them.
void SimPod::markUnplugged() {
    std::lock_guard lock(mutex_);
    unplugged_ = true;
    for (auto& [address, q] : queues_) {
        while (!q.pending.empty()) complete(q.pending.front(), false, 0);
    }
}

// Faults are applied and the queue number is taken before the transfer is queued, so Fault::skip
// and cancelledTransfers both count in submission order: the first transfer on 0x86 is 0, the next
// 1. A result other than kNever means something is due later, so the worker is woken.
void SimPod::submit(SimTransfer* t) {
    std::lock_guard lock(mutex_);
    t->queuedAt = PodClock::now();
    applyFaults(t);
    Queue& q = queues_[t->address];
    t->number = q.queued++;
    if (t->address == kSampleEndpoint) resumeSampleClock(t->queuedAt);
    q.pending.push_back(t);
    if (serve(t->address, PodClock::now()) != kNever) wakeWorker();
}

// With a delay set, the pod stays unlocked while it sleeps. Transfers of owner that complete
// meanwhile are not cancelled; only those still pending afterwards are recorded and failed.
void SimPod::cancel(SimEndpoint* owner) {
    std::unique_lock lock(mutex_);
    if (const std::chrono::milliseconds delay = cancellationDelay_; delay.count() > 0) {
        // Unlocked meanwhile: the pod goes on serving what the abort has not
        // reached yet.
        lock.unlock();
        std::this_thread::sleep_for(delay);
        lock.lock();
    }
    for (auto& [address, q] : queues_) {
        // The newest first, as the USB layer promises (usb/usb.h).
        std::vector<SimTransfer*> mine;
        // Collected first, because complete erases from q.pending and would invalidate these
        // iterators.
        for (auto it = q.pending.rbegin(); it != q.pending.rend(); ++it) {
            if ((*it)->owner == owner) mine.push_back(*it);
        }
        for (SimTransfer* t : mine) {
            q.cancelled.push_back(t->number);
            complete(t, false, 0);
        }
    }
}

// A transfer already done is neither recorded as cancelled nor completed again.
void SimPod::cancelOne(SimTransfer* t) {
    std::lock_guard lock(mutex_);
    if (t->done) return;
    queues_[t->address].cancelled.push_back(t->number);
    complete(t, false, 0);
}

// True only when the head could be served now but has not been, as under holdDelivery or
// consumerBehind. For the status endpoint, readyAt may pull a packet from the behaviour's
// onStatusRead.
bool SimPod::completionsWaiting(const SimEndpoint* owner) {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(owner->address());
    if (it == queues_.end() || it->second.pending.empty()) return false;
    const auto now = PodClock::now();
    return readyAt(it->second.pending.front(), now) <= now;
}

// Called with the lock held. Address 0 is skipped, so pending control transfers stay queued.
void SimPod::cancelPendingBulk() {
    for (auto& [address, q] : queues_) {
        if (address == 0) continue;
        while (!q.pending.empty()) complete(q.pending.front(), false, 0);
    }
}

// ---- faults ----------------------------------------------------------------

void SimPod::injectFault(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back({fault, 0});
}

void SimPod::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Runs under the lock for each new transfer. Every matching fault counts it; matches from skip on
// are hit, and the fault is removed after skip + count matches. Example: skip 2, count 1 lets
// matches 0 and 1 pass, hits match 2, then erases itself. Several faults may hit one transfer, and
// a Stall's wait is measured from queue time.
void SimPod::applyFaults(SimTransfer* t) {
    for (auto it = faults_.begin(); it != faults_.end();) {
        const Fault& f = it->fault;
        // The request filter applies to control transfers only; on other endpoints request is
        // ignored.
        const bool matches = f.endpoint == t->address &&
                             (t->address != 0 || f.request < 0 || f.request == t->setup.request);
        if (!matches) {
            ++it;
            continue;
        }
        const std::uint32_t n = it->seen++;
        if (n >= f.skip) {
            switch (f.kind) {
                case Fault::Kind::Fail:
                    t->fail = true;
                    break;
                case Fault::Kind::Stall:
                    t->notBefore = PodClock::now() + f.stall;
                    break;
                case Fault::Kind::Short:
                    t->cut = true;
                    t->cutLength = f.length;
                    break;
            }
        }
        if (it->seen >= f.skip + f.count) {
            it = faults_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- serving transfers -----------------------------------------------------

PodClock::time_point SimPod::serve(std::uint8_t address, PodClock::time_point now) {
    // queues_[address] creates an empty queue for a new address. busy stops re-entry through the
    // recursive mutex: a hook such as pushStatus that serves this queue again gets kNever, and the
    // loop already running takes the change.
    Queue& q = queues_[address];
    // A behaviour hook may touch another queue, never re-enter this one.
    if (q.busy) return kNever;
    // While delivery is held, a non-empty queue reports the hold's end, so the worker retries
    // then; cancellations bypass this through complete.
    if (now < deliveryHeldUntil_ && !q.pending.empty()) return deliveryHeldUntil_;
    // Asked only while a sample transfer is pending; the pod looks again every kConsumerLookMs.
    if (address == kSampleEndpoint && consumerBehind_ && !q.pending.empty() && consumerBehind_())
        return now + kConsumerLookMs;
    q.busy = true;
    PodClock::time_point due = kNever;
    // serveHead removes each served head, so this stops at the first head that is not ready, with
    // due set to its time.
    while (!q.pending.empty()) {
        SimTransfer* t = q.pending.front();
        if (!serveHead(t, now, due)) break;
    }
    q.busy = false;
    return due;
}

// Serves t when it can be served now (true). Otherwise leaves it queued and
// sets due to when it can be (or leaves due at never when it waits for an
// event such as a status packet).
bool SimPod::serveHead(SimTransfer* t, PodClock::time_point now, PodClock::time_point& due) {
    const PodClock::time_point at = readyAt(t, now);
    if (at > now) {
        due = at;
        return false;
    }
    // A Short fault cuts the length: cutLength 10 on a 512-byte transfer gives 10, and a cutLength
    // above len gives len.
    const std::uint32_t want = t->cut ? std::min(t->cutLength, t->len) : t->len;
    if (unplugged_) {
        complete(t, false, 0);
    } else if (t->address == 0) {
        if (t->fail) {
            // A failed control transfer is still logged, with no data and ok false; a failed
            // command below is logged in full with ok false.
            controlLog_.push_back({now, t->setup, {}, false});
            complete(t, false, 0);
        } else {
            serveControl(t);
        }
    } else if (t->fail) {
        if (t->address == kCommandEndpoint)
            commandLog_.push_back({now, std::vector<std::uint8_t>(t->buf, t->buf + t->len), false});
        complete(t, false, 0);
    } else if (!t->in) {
        serveBulkOut(t);
    } else if (t->address == kStatusEndpoint) {
        completeWithFront(t, want, status_);
    } else if (!replies_.empty()) {
        completeWithFront(t, want, replies_);
    } else {
        // samplesWanted_ holds the whole length and makeSamples reads only the shortfall. due =
        // now keeps the worker from sleeping, and the transfer stays queued until the bytes exist.
        if (made_.size() < want) {
            // The pod's own thread makes them (workerLoop) and serves again.
            samplesWanted_ = want;
            due = now;
            return false;
        }
        // Delivery takes the oldest made bytes: want 512 with 1000 made leaves 488 for the next
        // transfer.
        std::memcpy(t->buf, made_.data(), want);
        made_.erase(made_.begin(), made_.begin() + want);
        samplesWanted_ = 0;
        delivered_ += want;
        complete(t, true, want);
    }
    return true;
}

// For the sample stream, a transfer is ready when the pod would have produced its last byte.
// Example: 1 MHz, 1 byte a sample, speed 1, anchorBytes_ 0, delivered_ 0 and want 512 give 512 µs
// after anchorTime_; speed 2 gives 256 µs. A FreeRunning clock never moves the anchor, so after a
// gap the time lies in the past and queued transfers are ready at once.
PodClock::time_point SimPod::readyAt(SimTransfer* t, PodClock::time_point now) {
    if (unplugged_) return now;
    if (now < t->notBefore) return t->notBefore;
    if (t->address == 0 || t->fail) return now;
    const std::uint32_t want = t->cut ? std::min(t->cutLength, t->len) : t->len;
    if (!t->in)
        return behaviour_ ? behaviour_->bulkOutDue(*this, t->address, want, t->queuedAt, now) : now;
    if (t->address == kStatusEndpoint) {
        if (status_.empty() && behaviour_) {
            std::vector<std::uint8_t> packet;
            if (behaviour_->onStatusRead(*this, packet)) status_.push_back(std::move(packet));
        }
        return status_.empty() ? kNever : now;
    }
    // This also covers an IN endpoint of any other address.
    if (t->address != kSampleEndpoint) return kNever;  // nothing ever arrives
    if (!replies_.empty()) return now;
    if (!source_) return kNever;
    // A speed of 0 or below drops pacing: the transfer still waits for the worker to make its
    // bytes.
    if (speed_ <= 0) return now;
    const double bytesPerSecond = sampleRate_ * bytesPerSample_ * speed_;
    const double seconds = static_cast<double>(delivered_ + want - anchorBytes_) / bytesPerSecond;
    return anchorTime_ +
           std::chrono::duration_cast<PodClock::duration>(std::chrono::duration<double>(seconds));
}

void SimPod::pauseSampleClock(PodClock::time_point now) {
    // Only a WaitsForHost clock pauses, and a second call keeps the first pause's start.
    if (config_.sampleClock != SampleClock::WaitsForHost || clockPaused_) return;
    clockPaused_ = true;
    pausedAt_ = now;
}

// Shifts the anchor by the pause length: after 30 ms paused, the next bytes come due 30 ms later
// than they would have, as if no time had passed.
void SimPod::resumeSampleClock(PodClock::time_point now) {
    if (!clockPaused_) return;
    clockPaused_ = false;
    // The samples of the pause are the ones still to come.
    if (now > pausedAt_) anchorTime_ += now - pausedAt_;
}

void SimPod::serveControl(SimTransfer* t) {
    const usb::ControlSetup& s = t->setup;
    std::uint32_t len = t->cut ? std::min(t->cutLength, t->len) : t->len;
    bool ok = false;
    // The loader request reads or writes memory_; every other request goes to the behaviour, and
    // without one it fails.
    if (s.requestType == 2 && s.target == 0 && s.request == kLoaderRequest) {
        // The FX2's own loader: 8051 memory at value, the CPU control
        // register among it.
        if (s.direction == 0) {
            writeMemory(s.value, t->buf, len);
        } else {
            // The read is clamped to the end of memory: value 0xFFF0 with len 64 returns 16 bytes.
            const std::uint32_t n = std::min<std::uint32_t>(len, 0x10000u - s.value);
            std::memcpy(t->buf, memory_.data() + s.value, n);
            len = n;
        }
        ok = true;
    } else if (behaviour_) {
        ok = behaviour_->onControl(*this, s, t->buf, len);
        // The behaviour may change len; it is clamped to the transfer's length.
        len = std::min(len, t->len);
    }
    ControlRecord rec{PodClock::now(), s, {}, ok};
    // OUT data is logged even on failure, all t->len bytes; IN data only when the request
    // succeeded.
    if (ok || s.direction == 0) rec.data.assign(t->buf, t->buf + (ok ? len : t->len));
    controlLog_.push_back(std::move(rec));
    complete(t, ok, ok ? len : 0);
}

void SimPod::writeMemory(std::uint16_t address, const std::uint8_t* data, std::uint32_t len) {
    const bool wasHeld = cpuHeld_;
    // Bytes past the last address are dropped. If the control byte is written more than once in
    // one transfer, its last value decides.
    for (std::uint32_t i = 0; i < len && address + i < memory_.size(); ++i) {
        const std::uint32_t a = address + i;
        memory_[a] = data[i];
        if (a == kCpuControlAddress) cpuHeld_ = (data[i] & 1) != 0;
    }
    // Only a change of state acts: entering reset drops the program and everything it streamed or
    // queued, and leaving reset picks a behaviour from the first kProgramMemoryBytes of memory.
    if (cpuHeld_ && !wasHeld) {
        // The program stops: whatever it was doing on the endpoints ends.
        behaviour_.reset();
        replaceSource(nullptr);
        status_.clear();
        replies_.clear();
    } else if (!cpuHeld_ && wasHeld) {
        behaviour_ = recogniseImage(memory_.data(), kProgramMemoryBytes);
        if (behaviour_) behaviour_->onStart(*this);
    }
}

// Short faults cut what is logged, sunk, handed to the behaviour and reported. OUT endpoints other
// than the command and data endpoints reach only the behaviour.
void SimPod::serveBulkOut(SimTransfer* t) {
    const std::uint32_t n = t->cut ? std::min(t->cutLength, t->len) : t->len;
    if (t->address == kCommandEndpoint) {
        commandLog_.push_back(
            {PodClock::now(), std::vector<std::uint8_t>(t->buf, t->buf + n), true});
    } else if (t->address == kDataOutEndpoint) {
        sink_.insert(sink_.end(), t->buf, t->buf + n);
    }
    if (behaviour_) behaviour_->onBulkOut(*this, t->address, t->buf, n);
    complete(t, true, n);
}

// The packet is dropped even when cut: a 64-byte packet into a 16-byte transfer delivers 16, and
// the other 48 are lost. An empty packet gives a successful empty completion.
void SimPod::completeWithFront(SimTransfer* t, std::uint32_t want,
                               std::deque<std::vector<std::uint8_t>>& queue) {
    const std::vector<std::uint8_t> packet = std::move(queue.front());
    queue.pop_front();
    const std::uint32_t n =
        std::min<std::uint32_t>(want, static_cast<std::uint32_t>(packet.size()));
    if (n) std::memcpy(t->buf, packet.data(), n);
    complete(t, true, n);
}

// t is removed wherever it sits in pending, since a cancel may end a transfer that is not at the
// head. The result fields are written before the release store of completed.
void SimPod::complete(SimTransfer* t, bool ok, std::uint32_t actual) {
    Queue& q = queues_[t->address];
    auto it = std::find(q.pending.begin(), q.pending.end(), t);
    if (it != q.pending.end()) q.pending.erase(it);
    t->done = true;
    t->ok = ok;
    t->actual = actual;
    // Emptying the sample queue pauses a WaitsForHost clock.
    if (t->address == kSampleEndpoint && q.pending.empty()) pauseSampleClock(PodClock::now());
    // The record may be reused as soon as its waiter wakes; it is touched
    // only under the pod's lock, which finishTransfer also takes.
    t->ov->completed.store(true, std::memory_order_release);
    t->ov->event.set();
}

// ---- the pod's own thread --------------------------------------------------

void SimPod::wakeWorker() {
    // Callers hold the lock, so the thread starts only once; it then blocks on the lock until the
    // caller releases it.
    if (!worker_.joinable()) worker_ = thread::startTimeCritical([this] { workerLoop(); });
    wake_.notify_all();
}

// Each pass serves every queue at the same now and keeps the earliest due time. When the sample
// head lacks bytes, the worker makes them and passes again at once; otherwise it sleeps until that
// time or a notification.
void SimPod::workerLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = PodClock::now();
        PodClock::time_point next = kNever;
        for (auto& [address, q] : queues_) next = std::min(next, serve(address, now));
        if (samplesWanted_ > made_.size() && source_) {
            makeSamples(lock);
            continue;
        }
        if (next == kNever) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, next);
        }
    }
}

// The source and its number are taken before unlocking. scratch_ gets the shortfall: 512 wanted
// with 200 made reads 312.
void SimPod::makeSamples(std::unique_lock<std::recursive_mutex>& lock) {
    // The source stays alive while it is read, even if the host starts or
    // ends sampling meanwhile; what it made then is dropped.
    const std::shared_ptr<Stimulus> source = source_;
    const std::uint64_t number = sourceNumber_;
    scratch_.resize(samplesWanted_ - made_.size());
    lock.unlock();
    {
        thread::NormalPriorityScope fair;
        source->read(scratch_.data(), scratch_.size());
    }
    lock.lock();
    // A source replaced while the pod was unlocked changes sourceNumber_, and the bytes read from
    // the old source are dropped.
    if (number == sourceNumber_) made_.insert(made_.end(), scratch_.begin(), scratch_.end());
}

// Called with the lock held; the count lets a read in progress in makeSamples see that its source
// is gone.
void SimPod::replaceSource(std::shared_ptr<Stimulus> source) {
    source_ = std::move(source);
    ++sourceNumber_;
    made_.clear();
    samplesWanted_ = 0;
}

// ---- pod side --------------------------------------------------------------

void SimPod::setBehaviour(std::unique_ptr<PodBehaviour> behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = std::move(behaviour);
    // A program runs only while the 8051 is out of reset.
    if (behaviour_) cpuHeld_ = false;
}

void SimPod::withBehaviour(const std::function<void(PodBehaviour*)>& f) {
    std::lock_guard lock(mutex_);
    // f runs under the pod's lock; the mutex is recursive, so f may call pod operations.
    f(behaviour_.get());
}

bool SimPod::cpuHeld() const {
    std::lock_guard lock(mutex_);
    return cpuHeld_;
}

std::vector<std::uint8_t> SimPod::memory(std::uint16_t address, std::size_t len) const {
    std::lock_guard lock(mutex_);
    // address + len is summed as size_t, so a long read cannot wrap and is clamped to the end of
    // memory.
    const std::size_t end = std::min<std::size_t>(memory_.size(), address + len);
    return std::vector<std::uint8_t>(memory_.begin() + address, memory_.begin() + end);
}

void SimPod::pushStatus(std::vector<std::uint8_t> packet) {
    std::lock_guard lock(mutex_);
    status_.push_back(std::move(packet));
    // A status IN transfer that is waiting completes here, on the caller's thread.
    serve(kStatusEndpoint, PodClock::now());
}

void SimPod::pushSampleReply(std::vector<std::uint8_t> reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
    serve(kSampleEndpoint, PodClock::now());
}

void SimPod::writeEeprom(std::uint16_t address, const std::uint8_t* data, std::size_t len) {
    std::lock_guard lock(mutex_);
    // Example of the wrap: address 0xFFFF with len 2 writes 0xFFFF and then 0x0000.
    for (std::size_t i = 0; i < len; ++i) eeprom_[(address + i) % eeprom_.size()] = data[i];
}

void SimPod::readEeprom(std::uint16_t address, std::uint8_t* data, std::size_t len) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < len; ++i) data[i] = eeprom_[(address + i) % eeprom_.size()];
}

std::size_t SimPod::pendingStatusPackets() const {
    std::lock_guard lock(mutex_);
    return status_.size();
}

void SimPod::startSampling(double sampleRateHz, unsigned channels) {
    StimulusParams params;
    params.sampleRateHz = sampleRateHz;
    params.channels = channels;
    // Without a factory, or when it returns none, sampling stops instead of starting; more than 8
    // channels mean two bytes a sample.
    std::unique_ptr<Stimulus> source = config_.samples ? config_.samples(params) : nullptr;
    if (!source) {
        stopSampling();
        return;
    }
    startSampling(sampleRateHz, channels > 8 ? 2 : 1, std::move(source));
}

void SimPod::startSampling(double sampleRateHz, unsigned bytesPerSample,
                           std::unique_ptr<Stimulus> source) {
    std::lock_guard lock(mutex_);
    replaceSource(std::move(source));
    // Rates and sizes of zero become 1, so the byte rate in readyAt stays positive.
    sampleRate_ = sampleRateHz > 0 ? sampleRateHz : 1;
    bytesPerSample_ = bytesPerSample ? bytesPerSample : 1;
    delivered_ = 0;
    anchorBytes_ = 0;
    anchorTime_ = PodClock::now();
    clockPaused_ = false;
    // With nothing queued on 0x86, a WaitsForHost clock starts paused, so time before the first
    // transfer is not counted.
    if (queues_[kSampleEndpoint].pending.empty()) pauseSampleClock(anchorTime_);
    if (serve(kSampleEndpoint, anchorTime_) != kNever) wakeWorker();
}

void SimPod::stopSampling() {
    std::lock_guard lock(mutex_);
    replaceSource(nullptr);
}

double SimPod::speed() const {
    std::lock_guard lock(mutex_);
    return speed_;
}

void SimPod::serveAgain(std::uint8_t address) {
    std::lock_guard lock(mutex_);
    if (serve(address, PodClock::now()) != kNever) wakeWorker();
}

bool SimPod::sampling() const {
    std::lock_guard lock(mutex_);
    return source_ != nullptr;
}

double SimPod::sampleRate() const {
    std::lock_guard lock(mutex_);
    return source_ ? sampleRate_ : 0;
}

std::uint64_t SimPod::samplesBytesDelivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void SimPod::setSpeed(double speed) {
    std::lock_guard lock(mutex_);
    // The stream goes on from here at the new pace.
    anchorTime_ = PodClock::now();
    anchorBytes_ = delivered_;
    if (clockPaused_) pausedAt_ = anchorTime_;
    speed_ = speed;
    if (!queues_[kSampleEndpoint].pending.empty()) wakeWorker();
}

void SimPod::setConsumerBehind(std::function<bool()> behind) {
    std::lock_guard lock(mutex_);
    consumerBehind_ = std::move(behind);
    // Woken so a sample transfer held for the consumer is looked at again.
    wakeWorker();
}

void SimPod::holdDelivery(std::chrono::milliseconds time) {
    std::lock_guard lock(mutex_);
    deliveryHeldUntil_ = PodClock::now() + time;
    // The worker is woken so it retries when the hold ends.
    wakeWorker();
}

void SimPod::delayCancellations(std::chrono::milliseconds time) {
    std::lock_guard lock(mutex_);
    cancellationDelay_ = time;
}

// ---- records ---------------------------------------------------------------

std::vector<ControlRecord> SimPod::controlLog() const {
    std::lock_guard lock(mutex_);
    return controlLog_;
}

std::vector<CommandRecord> SimPod::commandLog() const {
    std::lock_guard lock(mutex_);
    return commandLog_;
}

std::vector<std::uint8_t> SimPod::sinkBytes() const {
    std::lock_guard lock(mutex_);
    return sink_;
}

std::vector<std::uint32_t> SimPod::cancelledTransfers(std::uint8_t address) const {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(address);
    // An endpoint with no queue yet has no cancellations.
    return it == queues_.end() ? std::vector<std::uint32_t>{} : it->second.cancelled;
}

void SimPod::clearRecords() {
    std::lock_guard lock(mutex_);
    controlLog_.clear();
    commandLog_.clear();
    sink_.clear();
    // Only the records are cleared: queue numbers go on counting, and armed faults stay.
    for (auto& [address, q] : queues_) q.cancelled.clear();
}

}  // namespace veltra::sim
