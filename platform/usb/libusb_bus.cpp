#include "usb/libusb_bus.h"

#include <libusb.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "thread/thread.h"

namespace veltra::usb {

namespace {

constexpr int kInterface = 0;
constexpr unsigned kSetupBytes = LIBUSB_CONTROL_SETUP_SIZE;
constexpr std::uint8_t kGetInterfaceRequestType = 0x81;  // IN, standard, interface
constexpr std::size_t kMostDevices = 255;                // a device index is 8 bits

// The libusb context and the thread that handles its events. Completions of
// every transfer of the bus run on that thread, which starts with the first
// transfer (a process that only counts devices never starts it). It runs at
// the readers' time-critical priority (unless the bus was made otherwise): a
// reader that waits for a completion must not be starved of it by the rest
// of the machine.
class Context {
  public:
    explicit Context(EventsPriority priority) : priority_(priority) {
        if (libusb_init(&ctx_) != 0) ctx_ = nullptr;
    }
    ~Context() {
        if (!ctx_) return;
        if (events_.joinable()) {
            stop_.store(true, std::memory_order_release);
            libusb_interrupt_event_handler(ctx_);
            events_.join();
        }
        libusb_exit(ctx_);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    libusb_context* get() const { return ctx_; }

    void startEvents() {
        std::call_once(started_, [this] {
            events_ = std::thread([this] {
                if (priority_ == EventsPriority::TimeCritical)
                    thread::makeCurrentThreadTimeCritical();
                while (!stop_.load(std::memory_order_acquire)) {
                    timeval tv{0, 200000};
                    libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
                }
            });
        });
    }

    // True when one of libusb's descriptors is ready: events wait for the
    // events thread (on Linux a device's descriptor is ready while the
    // kernel holds completed URBs that nobody has reaped).
    bool eventsWaiting() const {
        if (!ctx_) return false;
        const libusb_pollfd** fds = libusb_get_pollfds(ctx_);
        if (!fds) return false;
        std::vector<pollfd> watched;
        for (const libusb_pollfd** f = fds; *f; ++f) watched.push_back({(*f)->fd, (*f)->events, 0});
        libusb_free_pollfds(fds);
        return !watched.empty() && ::poll(watched.data(), watched.size(), 0) > 0;
    }

  private:
    EventsPriority priority_;
    libusb_context* ctx_ = nullptr;
    std::once_flag started_;
    std::atomic<bool> stop_{false};
    std::thread events_;
};

struct EndpointInfo {
    std::uint8_t address;
    std::uint16_t maxPacketSize;
};

// One opened device, shared by every device object of the process that has
// it open (libusb allows one claim of an interface per device).
struct OpenDevice {
    std::shared_ptr<Context> context;
    libusb_device_handle* handle = nullptr;
    bool claimed = false;
    std::uint8_t controlPacketSize = 64;
    std::vector<std::vector<EndpointInfo>> settings;  // interface 0, by alternate setting
    std::mutex mutex;
    std::uint8_t altSetting = 0;

    ~OpenDevice() {
        if (claimed) libusb_release_interface(handle, kInterface);
        if (handle) libusb_close(handle);
    }
};

struct BusState {
    std::shared_ptr<Context> context;
    DeviceFilter belongs;
    std::mutex mutex;
    std::map<libusb_device*, std::weak_ptr<OpenDevice>> open;  // keys hold a libusb reference

    ~BusState() {
        for (auto& [dev, weak] : open) libusb_unref_device(dev);
    }

    // The devices of the bus, referenced; the caller unrefs them.
    std::vector<libusb_device*> devices() {
        std::vector<libusb_device*> out;
        if (!context->get()) return out;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context->get(), &list);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
            if (!belongs || !belongs(d.idVendor, d.idProduct)) continue;
            out.push_back(libusb_ref_device(list[i]));
        }
        if (n >= 0) libusb_free_device_list(list, 1);
        // libusb lists devices in an order of its own (on Linux the newest
        // first), so an index would name another device whenever one is
        // plugged in. The bus's order is by place instead: bus number, then
        // the port path from the root hub, so device i stays the device in
        // the same socket.
        std::sort(out.begin(), out.end(),
                  [](libusb_device* a, libusb_device* b) { return place(a) < place(b); });
        if (out.size() > kMostDevices) {
            for (std::size_t i = kMostDevices; i < out.size(); ++i) libusb_unref_device(out[i]);
            out.resize(kMostDevices);
        }
        return out;
    }

    // Bus, port path, and the address for devices without a port (root hubs).
    static std::tuple<std::uint8_t, std::vector<std::uint8_t>, std::uint8_t> place(
        libusb_device* dev) {
        std::uint8_t ports[7] = {};
        const int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
        return {libusb_get_bus_number(dev),
                std::vector<std::uint8_t>(ports, ports + std::max(depth, 0)),
                libusb_get_device_address(dev)};
    }

    std::shared_ptr<OpenDevice> share(libusb_device* dev) {
        std::lock_guard lock(mutex);
        auto it = open.find(dev);
        if (it != open.end()) {
            if (auto shared = it->second.lock()) return shared;
        }
        auto od = std::make_shared<OpenDevice>();
        od->context = context;
        if (libusb_open(dev, &od->handle) != 0) {
            od->handle = nullptr;
            return nullptr;
        }
        libusb_set_auto_detach_kernel_driver(od->handle, 1);
        // Without the interface (another program holds it) no transfer of
        // ours would go through: the device could not be opened.
        od->claimed = libusb_claim_interface(od->handle, kInterface) == 0;
        if (!od->claimed) return nullptr;
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(dev, &d) == 0) od->controlPacketSize = d.bMaxPacketSize0;
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(dev, &config) == 0) {
            if (config->bNumInterfaces > 0) {
                const libusb_interface& itf = config->interface[0];
                for (int a = 0; a < itf.num_altsetting; ++a) {
                    const libusb_interface_descriptor& alt = itf.altsetting[a];
                    if (alt.bAlternateSetting >= od->settings.size())
                        od->settings.resize(alt.bAlternateSetting + 1);
                    for (int e = 0; e < alt.bNumEndpoints; ++e) {
                        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                        od->settings[alt.bAlternateSetting].push_back(
                            {ep.bEndpointAddress,
                             static_cast<std::uint16_t>(ep.wMaxPacketSize & 0x7FF)});
                    }
                }
            }
            libusb_free_config_descriptor(config);
        }
        // The device keeps its setting from before.
        std::uint8_t alt = 0;
        if (libusb_control_transfer(od->handle, kGetInterfaceRequestType,
                                    LIBUSB_REQUEST_GET_INTERFACE, 0, kInterface, &alt, 1,
                                    1000) == 1) {
            od->altSetting = alt;
        }
        if (it != open.end()) {
            it->second = od;
        } else {
            open.emplace(libusb_ref_device(dev), od);
        }
        return od;
    }
};

class LibusbEndpoint;

struct LibusbTransfer final : TransferContext {
    LibusbEndpoint* owner = nullptr;
    libusb_transfer* xfer = nullptr;
    std::vector<std::uint8_t> control;  // setup stage and data of a control transfer
    Overlapped* ov = nullptr;
    std::uint8_t* buf = nullptr;
    std::uint32_t len = 0;
    bool controlIn = false;
    std::uint64_t serial = 0;
    bool done = true;
    bool ok = false;
    std::uint32_t actual = 0;

    ~LibusbTransfer() {
        if (xfer) libusb_free_transfer(xfer);
    }
};

class LibusbEndpoint final : public ControlEndpoint {
  public:
    LibusbEndpoint(std::shared_ptr<OpenDevice> device, std::uint8_t address,
                   std::uint16_t maxPacketSize)
        : ControlEndpoint(address, maxPacketSize), device_(std::move(device)) {}

    ~LibusbEndpoint() override { abort(); }

    TransferContext* beginTransfer(std::uint8_t* buf, std::uint32_t len, Overlapped& ov) override {
        ov.event.reset();
        ov.completed.store(false, std::memory_order_relaxed);
        std::unique_lock lock(mutex_);
        LibusbTransfer* t = take();
        t->ov = &ov;
        t->buf = buf;
        t->len = buf ? len : 0;
        t->serial = ++serial_;
        t->done = false;
        t->ok = false;
        t->actual = 0;
        t->controlIn = false;
        if (!t->xfer) {
            finish(t, false, 0);
            return t;
        }
        device_->context->startEvents();
        libusb_device_handle* h = device_->handle;
        if (address() == 0) {
            t->controlIn = setup.direction != 0;
            if (t->len > 0xFFFF) {
                finish(t, false, 0);
                return t;
            }
            t->control.assign(kSetupBytes + t->len, 0);
            libusb_fill_control_setup(t->control.data(), setup.bmRequestType(), setup.request,
                                      setup.value, setup.index, static_cast<std::uint16_t>(t->len));
            if (!t->controlIn && t->len) std::memcpy(t->control.data() + kSetupBytes, buf, t->len);
            libusb_fill_control_transfer(t->xfer, h, t->control.data(), &LibusbEndpoint::completed,
                                         t, 0);
        } else {
            libusb_fill_bulk_transfer(t->xfer, h, address(), buf, static_cast<int>(t->len),
                                      &LibusbEndpoint::completed, t, 0);
        }
        if (const int rc = libusb_submit_transfer(t->xfer); rc != 0) {
            if (rc == LIBUSB_ERROR_NO_DEVICE) gone_.store(true, std::memory_order_release);
            finish(t, false, 0);
            return t;
        }
        pending_.push_back(t);
        return t;
    }

    bool finishTransfer(std::uint8_t* buf, std::uint32_t& len, Overlapped& ov,
                        TransferContext* ctx) override {
        auto* t = static_cast<LibusbTransfer*>(ctx);
        if (!t) {
            len = 0;
            return false;
        }
        std::unique_lock lock(mutex_);
        if (!t->done) {
            // Never let go of a transfer that libusb may still write to.
            libusb_cancel_transfer(t->xfer);
            done_.wait(lock, [t] { return t->done; });
        }
        const bool ok = t->ok;
        len = t->actual;
        free_.push_back(t);
        ov.event.reset();
        return ok;
    }

    void abort() override {
        std::unique_lock lock(mutex_);
        // Only what is pending now: transfers that another thread begins
        // meanwhile are not waited for.
        // The newest first: the device works through the queue in order, and
        // would go on to a transfer not yet cancelled after one that lost
        // part of its data.
        std::vector<std::pair<LibusbTransfer*, std::uint64_t>> waitFor;
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            libusb_cancel_transfer((*it)->xfer);
            waitFor.emplace_back(*it, (*it)->serial);
        }
        done_.wait(lock, [&] {
            return std::all_of(waitFor.begin(), waitFor.end(), [](const auto& w) {
                return w.first->done || w.first->serial != w.second;
            });
        });
    }

    bool resetPipe() override {
        if (address() == 0) return true;
        return libusb_clear_halt(device_->handle, address()) == 0;
    }

    bool deviceGone() const override { return gone_.load(std::memory_order_acquire); }

    bool completionsWaiting() const override { return device_->context->eventsWaiting(); }

  private:
    LibusbTransfer* take() {
        if (free_.empty()) {
            all_.push_back(std::make_unique<LibusbTransfer>());
            LibusbTransfer* t = all_.back().get();
            t->owner = this;
            t->xfer = libusb_alloc_transfer(0);
            free_.push_back(t);
        }
        LibusbTransfer* t = free_.back();
        free_.pop_back();
        return t;
    }

    // With mutex_ held.
    void finish(LibusbTransfer* t, bool ok, std::uint32_t actual) {
        pending_.erase(std::remove(pending_.begin(), pending_.end(), t), pending_.end());
        t->done = true;
        t->ok = ok;
        t->actual = actual;
        t->ov->completed.store(true, std::memory_order_release);
        t->ov->event.set();
        done_.notify_all();
    }

    static void LIBUSB_CALL completed(libusb_transfer* xfer) {
        auto* t = static_cast<LibusbTransfer*>(xfer->user_data);
        LibusbEndpoint* self = t->owner;
        const bool ok = xfer->status == LIBUSB_TRANSFER_COMPLETED;
        if (xfer->status == LIBUSB_TRANSFER_NO_DEVICE)
            self->gone_.store(true, std::memory_order_release);
        std::uint32_t actual =
            xfer->actual_length > 0 ? static_cast<std::uint32_t>(xfer->actual_length) : 0;
        if (t->controlIn && actual) {
            actual = std::min(actual, t->len);
            std::memcpy(t->buf, t->control.data() + kSetupBytes, actual);
        }
        std::lock_guard lock(self->mutex_);
        self->finish(t, ok, actual);
    }

    std::shared_ptr<OpenDevice> device_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::unique_ptr<LibusbTransfer>> all_;
    std::vector<LibusbTransfer*> free_;
    std::vector<LibusbTransfer*> pending_;
    std::uint64_t serial_ = 0;
    std::atomic<bool> gone_{false};
};

class LibusbDevice final : public Device {
  public:
    LibusbDevice(std::shared_ptr<BusState> bus, bool openNow) : bus_(std::move(bus)) {
        if (openNow) open(0);
    }
    ~LibusbDevice() override { close(); }

    std::uint32_t deviceCount() override {
        auto list = bus_->devices();
        for (libusb_device* d : list) libusb_unref_device(d);
        return static_cast<std::uint32_t>(list.size());
    }

    bool open(std::uint8_t index) override {
        close();
        auto list = bus_->devices();
        bool ok = false;
        if (index < list.size()) {
            libusb_device_descriptor d{};
            libusb_get_device_descriptor(list[index], &d);
            setIds(d.idVendor, d.idProduct, d.bcdDevice);
            device_ = bus_->share(list[index]);
            ok = device_ != nullptr;
        }
        for (libusb_device* d : list) libusb_unref_device(d);
        return ok;
    }

    void close() override {
        endpoints_.clear();  // each aborts and collects what is pending on it
        device_.reset();
    }

    bool isOpen() const override { return device_ != nullptr; }

    std::uint32_t endpointCount() override {
        if (!device_) return 0;
        const auto* s = current();
        return 1 + static_cast<std::uint32_t>(s ? s->size() : 0);
    }

    std::uint8_t altSetting() override {
        if (!device_) return 0;
        std::lock_guard lock(device_->mutex);
        return device_->altSetting;
    }

    bool selectAltSetting(std::uint8_t a) override {
        if (!device_) return false;
        std::lock_guard lock(device_->mutex);
        if (a == device_->altSetting) return true;
        if (a >= device_->settings.size() || !device_->claimed) return false;
        if (libusb_set_interface_alt_setting(device_->handle, kInterface, a) != 0) return false;
        device_->altSetting = a;
        return true;
    }

    Endpoint* endpoint(std::uint8_t address) override {
        if (!device_) return nullptr;
        std::uint16_t packet = device_->controlPacketSize;
        if (address != 0) {
            const auto* s = current();
            if (!s) return nullptr;
            auto it = std::find_if(s->begin(), s->end(),
                                   [&](const EndpointInfo& e) { return e.address == address; });
            if (it == s->end()) return nullptr;
            packet = it->maxPacketSize;
        }
        auto& ep = endpoints_[address];
        if (!ep) ep = std::make_unique<LibusbEndpoint>(device_, address, packet);
        return ep.get();
    }

  private:
    const std::vector<EndpointInfo>* current() {
        std::lock_guard lock(device_->mutex);
        const std::uint8_t a = device_->altSetting;
        return a < device_->settings.size() ? &device_->settings[a] : nullptr;
    }

    std::shared_ptr<BusState> bus_;
    std::shared_ptr<OpenDevice> device_;
    std::map<std::uint8_t, std::unique_ptr<LibusbEndpoint>> endpoints_;
};

class LibusbBus final : public Bus {
  public:
    LibusbBus(DeviceFilter belongs, EventsPriority events) : state_(std::make_shared<BusState>()) {
        state_->context = std::make_shared<Context>(events);
        state_->belongs = std::move(belongs);
    }
    std::unique_ptr<Device> makeDevice(bool openNow) override {
        return std::make_unique<LibusbDevice>(state_, openNow);
    }

  private:
    std::shared_ptr<BusState> state_;
};

}  // namespace

std::shared_ptr<Bus> makeLibusbBus(DeviceFilter belongs, EventsPriority events) {
    return std::make_shared<LibusbBus>(std::move(belongs), events);
}

}  // namespace veltra::usb
