/*
 * Implements the simulated bus and the usb::Device and endpoints that host code sees on it. SimBus
 * keeps the plugged pods under its mutex. A SimDevice opens one pod by index and creates
 * SimEndpoints lazily for the addresses in the pod's current alternate setting. Each endpoint
 * reuses SimTransfer records from its own pool under the pod's mutex: beginTransfer fills one and
 * submits it to the pod, and finishTransfer cancels it if still pending, reads the result and
 * returns the record to the pool.
 */
#include "sim/pod/sim_bus.h"

#include <algorithm>

#include "sim/pod/sim_device.h"

namespace veltra::sim {

// ---- SimBus ----------------------------------------------------------------

std::shared_ptr<SimPod> SimBus::plug(PodConfig config) {
    // The pod is built outside the lock; only the change to the list is guarded.
    auto pod = std::make_shared<SimPod>(std::move(config));
    std::lock_guard lock(mutex_);
    pods_.push_back(pod);
    return pod;
}

void SimBus::unplug(const std::shared_ptr<SimPod>& pod) {
    {
        std::lock_guard lock(mutex_);
        // Removal from the list happens under the lock, and the pod is marked unplugged only after
        // the lock is released; a null pod is not marked.
        pods_.erase(std::remove(pods_.begin(), pods_.end(), pod), pods_.end());
    }
    if (pod) pod->markUnplugged();
}

std::size_t SimBus::size() const {
    std::lock_guard lock(mutex_);
    return pods_.size();
}

std::shared_ptr<SimPod> SimBus::pod(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // An index past the end gives nullptr, which makes open fail.
    return index < pods_.size() ? pods_[index] : nullptr;
}

std::unique_ptr<usb::Device> SimBus::makeDevice(bool openNow) {
    // shared_from_this needs the bus to be owned by a shared_ptr, and each device then keeps the
    // bus alive.
    return std::make_unique<SimDevice>(shared_from_this(), openNow);
}

// ---- SimDevice -------------------------------------------------------------

SimDevice::SimDevice(std::shared_ptr<SimBus> bus, bool openNow) : bus_(std::move(bus)) {
    // Opening now selects the first pod; with none plugged in, the device stays closed.
    if (openNow) open(0);
}

SimDevice::~SimDevice() {
    close();
}

std::uint32_t SimDevice::deviceCount() {
    // The count is capped at 255 because open takes an 8-bit index.
    return static_cast<std::uint32_t>(std::min<std::size_t>(bus_->size(), 255));
}

bool SimDevice::open(std::uint8_t index) {
    // Closing first drops the previous pod's endpoints, so a failed open leaves the device closed.
    close();
    std::shared_ptr<SimPod> pod = bus_->pod(index);
    if (!pod) return false;
    const PodConfig& c = pod->config();
    setIds(c.vendorId, c.productId, c.releaseNumber);
    pod_ = std::move(pod);
    return true;
}

void SimDevice::close() {
    // Destroying an endpoint aborts what is still pending on it.
    endpoints_.clear();
    pod_.reset();
}

std::uint32_t SimDevice::endpointCount() {
    if (!pod_) return 0;
    const auto& settings = pod_->config().altSettings;
    const std::uint8_t a = pod_->altSetting();
    // Counts endpoint 0 plus those of the current setting, and a setting past the configured list
    // has none. For example, setting 1 of {{}, {0x01, 0x81, 0x02}} gives 4.
    return 1 + static_cast<std::uint32_t>(a < settings.size() ? settings[a].size() : 0);
}

std::uint8_t SimDevice::altSetting() {
    return pod_ ? pod_->altSetting() : 0;
}

bool SimDevice::selectAltSetting(std::uint8_t a) {
    if (!pod_) return false;
    return pod_->selectAltSetting(a);
}

usb::Endpoint* SimDevice::endpoint(std::uint8_t address) {
    if (!pod_) return nullptr;
    // Endpoint 0 exists while the device is open, and other endpoints only if the current setting
    // has them. Each endpoint is made once per address and kept until close.
    if (address != 0 && !pod_->hasEndpoint(pod_->altSetting(), address)) return nullptr;
    auto& ep = endpoints_[address];
    if (!ep) {
        // The control endpoint uses 64-byte packets and every other endpoint the configured size.
        const std::uint16_t packet = address == 0 ? 64 : pod_->config().maxPacketSize;
        ep = std::make_unique<SimEndpoint>(pod_, address, packet);
    }
    return ep.get();
}

// ---- SimEndpoint -----------------------------------------------------------

SimEndpoint::SimEndpoint(std::shared_ptr<SimPod> pod, std::uint8_t address,
                         std::uint16_t maxPacketSize)
    : usb::ControlEndpoint(address, maxPacketSize), pod_(std::move(pod)) {}

SimEndpoint::~SimEndpoint() {
    abort();
}

usb::TransferContext* SimEndpoint::beginTransfer(std::uint8_t* buf, std::uint32_t len,
                                                 usb::Overlapped& ov) {
    // The event and the completion flag are cleared before submit, because submit may finish the
    // transfer.
    ov.event.reset();
    ov.completed.store(false, std::memory_order_relaxed);
    SimTransfer* t;
    {
        std::lock_guard lock(pod_->mutex_);
        // A record is allocated only when the pool is empty. all_ owns every record and free_
        // lists the idle ones, so a record's address stays fixed while it is submitted.
        if (free_.empty()) {
            all_.push_back(std::make_unique<SimTransfer>());
            free_.push_back(all_.back().get());
        }
        t = free_.back();
        free_.pop_back();
        // Every field is reset because the record may hold an earlier transfer's state.
        t->fail = false;
        t->cut = false;
        t->cutLength = 0;
        t->notBefore = {};
        t->done = false;
        t->ok = false;
        t->actual = 0;
        t->owner = this;
        t->address = address();
        // On endpoint 0 the direction comes from the setup packet; on other endpoints it comes
        // from the address.
        t->in = address() == 0 ? setup.direction != 0 : isIn();
        t->buf = buf;
        // A null buffer makes a zero-length transfer.
        t->len = buf ? len : 0;
        t->setup = setup;
        t->ov = &ov;
    }
    pod_->submit(t);
    return t;
}

bool SimEndpoint::finishTransfer(std::uint8_t* buf, std::uint32_t& len, usb::Overlapped& ov,
                                 usb::TransferContext* ctx) {
    auto* t = static_cast<SimTransfer*>(ctx);
    // A null context gives no bytes and fails.
    if (!t) {
        len = 0;
        return false;
    }
    pod_->cancelOne(t);  // no-op when it has completed
    // Taking the lock after cancelOne lets the final result be read before the record goes back to
    // the pool.
    std::lock_guard lock(pod_->mutex_);
    const bool ok = t->ok;
    len = t->actual;
    free_.push_back(t);
    ov.event.reset();
    return ok;
}

void SimEndpoint::abort() {
    // Cancels this endpoint's pending transfers at the pod; the destructor calls it before the
    // record pool is freed.
    pod_->cancel(this);
}

bool SimEndpoint::resetPipe() {
    // Nothing is reset; this only reports whether the pod is still plugged in.
    return !pod_->unplugged();
}

bool SimEndpoint::deviceGone() const {
    return pod_->unplugged();
}

bool SimEndpoint::completionsWaiting() const {
    return pod_->completionsWaiting(this);
}

}  // namespace veltra::sim
