#include "umockdev_pod_bus.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/pod/sim_bus.h"
#include "wait_for.h"

namespace veltra::test {

namespace {

constexpr unsigned kSetupBytes = 8;

void put16(std::vector<std::uint8_t>& d, std::uint16_t v) {
    d.push_back(static_cast<std::uint8_t>(v & 0xFF));
    d.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Device descriptor, then the configuration with interface 0 in each
// alternate setting of the pod, as sysfs' "descriptors" attribute holds them.
std::vector<std::uint8_t> descriptors(const sim::PodConfig& c) {
    std::vector<std::uint8_t> d{18, 1};
    put16(d, 0x0200);
    d.insert(d.end(), {0xFF, 0xFF, 0xFF, 64});
    put16(d, c.vendorId);
    put16(d, c.productId);
    put16(d, c.releaseNumber);
    d.insert(d.end(), {0, 0, 0, 1});
    std::size_t endpoints = 0;
    for (const auto& s : c.altSettings) endpoints += s.size();
    const auto total = static_cast<std::uint16_t>(9 + 9 * c.altSettings.size() + 7 * endpoints);
    d.insert(d.end(), {9, 2});
    put16(d, total);
    d.insert(d.end(), {1, 1, 0, 0x80, 50});
    for (std::size_t a = 0; a < c.altSettings.size(); ++a) {
        d.insert(d.end(),
                 {9, 4, 0, static_cast<std::uint8_t>(a),
                  static_cast<std::uint8_t>(c.altSettings[a].size()), 0xFF, 0xFF, 0xFF, 0});
        for (std::uint8_t address : c.altSettings[a]) {
            d.insert(d.end(), {7, 5, address, 2});
            put16(d, c.maxPacketSize);
            d.push_back(0);
        }
    }
    return d;
}

// GET_INTERFACE: IN, standard, to an interface, request 10.
bool isGetInterface(const std::uint8_t* setup) {
    return setup[0] == 0x81 && setup[1] == 0x0A;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s.push_back(kDigits[b >> 4]);
        s.push_back(kDigits[b & 15]);
    }
    return s;
}

}  // namespace

// One URB from SUBMITURB to REAPURB. The pod writes into `data`; the reap
// copies it into the client's buffer.
struct Urb {
    UMockdevIoctlData* urb = nullptr;     // the client's usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;  // its buffer
    usb::Endpoint* endpoint = nullptr;
    usb::TransferContext* context = nullptr;
    std::unique_ptr<usb::Overlapped> ov = std::make_unique<usb::Overlapped>();
    std::vector<std::uint8_t> data;
    unsigned offset = 0;  // of data in the client's buffer (control: after the setup)
    bool in = false;
    bool discarded = false;  // cancelled by DISCARDURB, collected
    std::uint32_t discardedLength = 0;
    bool answered = false;  // a standard request that the device answers itself: data holds it

    bool completed() const {
        return discarded || answered || ov->completed.load(std::memory_order_acquire);
    }
};

// One device of the testbed: its pod, on a simulated bus of its own, and the
// handler of its node's ioctls.
struct UmockdevPodBus::Node {
    std::shared_ptr<sim::SimBus> simBus = std::make_shared<sim::SimBus>();
    std::shared_ptr<sim::SimPod> pod;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string sysPath;  // /sys/devices/...
    std::string devNode;  // /dev/bus/usb/...
    UMockdevIoctlBase* ioctl = nullptr;
    std::unique_ptr<usb::Device> device;  // on the simulated bus
    mutable std::mutex mutex;
    std::deque<Urb> urbs;  // in the order submitted
    std::size_t maxInFlight = 0;
    bool gone = false;                // unplugged: the kernel answers ENODEV
    bool claimBusy = false;           // another program holds the interface
    std::vector<std::string> misuse;  // what the program did wrong, as the kernel saw it

    ~Node() {
        for (Urb& u : urbs) release(u);
        if (ioctl) g_object_unref(ioctl);
    }

    void release(Urb& u) {
        if (u.context) {
            std::uint32_t len = 0;
            u.endpoint->finishTransfer(u.data.data(), len, *u.ov, u.context);
            u.context = nullptr;
        }
        if (u.buffer) g_object_unref(u.buffer);
        if (u.urb) g_object_unref(u.urb);
        u.buffer = u.urb = nullptr;
    }

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        static_cast<Node*>(self)->handle(client);
        return TRUE;
    }

    void handle(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const gulong request = umockdev_ioctl_client_get_request(client);
        if (gone && !(request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB)) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
        switch (request) {
            case USBDEVFS_CLAIMINTERFACE:
                umockdev_ioctl_client_complete(client, claimBusy ? -1 : 0, claimBusy ? EBUSY : 0);
                return;
            case USBDEVFS_RELEASEINTERFACE:
            case USBDEVFS_CLEAR_HALT:
            case USBDEVFS_RESET:
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            case USBDEVFS_SETINTERFACE: {
                usbdevfs_setinterface s{};
                UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof s, nullptr);
                if (data) {
                    std::memcpy(&s, data->data, sizeof s);
                    g_object_unref(data);
                }
                const bool ok = data && s.interface == 0 &&
                                device->selectAltSetting(static_cast<std::uint8_t>(s.altsetting));
                umockdev_ioctl_client_complete(client, ok ? 0 : -1, ok ? 0 : EINVAL);
                return;
            }
            case USBDEVFS_SUBMITURB:
                submit(client, arg);
                return;
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY:
                reap(client, arg);
                return;
            case USBDEVFS_DISCARDURB:
                discard(client, arg);
                return;
            case USBDEVFS_GET_CAPABILITIES: {
                // As a kernel over an xHCI host: a bulk transfer of any
                // length goes as one URB (libusb splits it into 16 KiB URBs
                // otherwise, as for kernels before 3.6).
                std::uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                     USBDEVFS_CAP_BULK_SCATTER_GATHER;
                UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof caps, nullptr);
                if (!out) {
                    umockdev_ioctl_client_complete(client, -1, EFAULT);
                    return;
                }
                umockdev_ioctl_data_update(out, 0, reinterpret_cast<guint8*>(&caps), sizeof caps);
                umockdev_ioctl_client_complete(client, 0, 0);
                g_object_unref(out);
                return;
            }
            case USBDEVFS_GETDRIVER:
            case USBDEVFS_IOCTL:  // e.g. disconnect the kernel driver: there is none
                umockdev_ioctl_client_complete(client, -1, ENODATA);
                return;
            default:
                umockdev_ioctl_client_complete(client, -1, ENOTTY);
                return;
        }
    }

    // The kernel owns a URB and its buffer until the URB is reaped (also
    // after a discard): handing either in again before then means that the
    // program let go of them too early.
    void noteEarlyReuse(const Urb& u) {
        for (const Urb& other : urbs) {
            if (other.urb->client_addr == u.urb->client_addr)
                misuse.push_back("a URB was submitted again before it was reaped");
            if (!u.buffer || !other.buffer) continue;  // zero-length packets
            const gulong begin = u.buffer->client_addr;
            const gulong end = begin + static_cast<gulong>(u.buffer->data_len);
            const gulong otherBegin = other.buffer->client_addr;
            const gulong otherEnd = otherBegin + static_cast<gulong>(other.buffer->data_len);
            if ((u.in || other.in) && begin < otherEnd && otherBegin < end)
                misuse.push_back("a buffer was handed in while an IN URB in flight used it");
        }
    }

    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        UMockdevIoctlData* urbData =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (!urbData) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        usbdevfs_urb urb{};
        std::memcpy(&urb, urbData->data, sizeof urb);
        // A zero-length packet has no buffer to fetch.
        UMockdevIoctlData* buffer =
            urb.buffer_length > 0
                ? umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                              static_cast<gsize>(urb.buffer_length), nullptr)
                : nullptr;
        if (!buffer && urb.buffer_length != 0) {
            g_object_unref(urbData);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        Urb u;
        u.urb = urbData;
        u.buffer = buffer;
        if (urb.type == USBDEVFS_URB_TYPE_CONTROL &&
            urb.buffer_length >= static_cast<int>(kSetupBytes) && isGetInterface(buffer->data)) {
            // The device's USB core answers this one, whatever program runs.
            u.answered = true;
            u.in = true;
            u.offset = kSetupBytes;
            u.data.assign(1, pod->altSetting());
        } else if (urb.type == USBDEVFS_URB_TYPE_CONTROL &&
                   urb.buffer_length >= static_cast<int>(kSetupBytes)) {
            const std::uint8_t* s = buffer->data;
            auto* control = device->controlEndpoint();
            control->setup.direction = (s[0] & 0x80) ? 1 : 0;
            control->setup.requestType = (s[0] >> 5) & 3;
            control->setup.target = s[0] & 0x1F;
            control->setup.request = s[1];
            control->setup.value = static_cast<std::uint16_t>(s[2] | s[3] << 8);
            control->setup.index = static_cast<std::uint16_t>(s[4] | s[5] << 8);
            const std::uint32_t length = std::min<std::uint32_t>(
                static_cast<std::uint32_t>(s[6] | s[7] << 8),
                static_cast<std::uint32_t>(urb.buffer_length) - kSetupBytes);
            u.endpoint = control;
            u.in = control->setup.direction != 0;
            u.offset = kSetupBytes;
            u.data.assign(buffer->data + kSetupBytes, buffer->data + kSetupBytes + length);
        } else if (urb.type == USBDEVFS_URB_TYPE_BULK) {
            u.endpoint = device->endpoint(urb.endpoint);
            u.in = (urb.endpoint & usb::kDirectionIn) != 0;
            if (buffer) u.data.assign(buffer->data, buffer->data + urb.buffer_length);
        }
        if (!u.endpoint && !u.answered) {
            release(u);
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        if (!u.answered) {
            u.context = u.endpoint->beginTransfer(u.data.data(),
                                                  static_cast<std::uint32_t>(u.data.size()), *u.ov);
        }
        noteEarlyReuse(u);
        urbs.push_back(std::move(u));
        maxInFlight = std::max(maxInFlight, urbs.size());
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        auto it =
            std::find_if(urbs.begin(), urbs.end(), [](const Urb& u) { return u.completed(); });
        if (it == urbs.end()) {
            umockdev_ioctl_client_complete(client, -1, gone ? ENODEV : EAGAIN);
            return;
        }
        Urb& u = *it;
        std::uint32_t len =
            u.answered ? static_cast<std::uint32_t>(u.data.size()) : u.discardedLength;
        const bool ok = u.answered || (!u.discarded && u.endpoint->finishTransfer(
                                                           u.data.data(), len, *u.ov, u.context));
        u.context = nullptr;
        int status =
            ok ? 0
               : (u.discarded ? -ENOENT
                              : (device->controlEndpoint()->deviceGone() ? -ENODEV : -EPIPE));
        int actual = static_cast<int>(len);
        // The reply is the client's own URB pointer; the URB and its buffer
        // are fetched again within this call so that what is written reaches
        // the client with its reply.
        // (The argument is the address of the client's pointer variable.)
        gulong address = u.urb->client_addr;
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        if (slot)
            umockdev_ioctl_data_update(slot, 0, reinterpret_cast<guint8*>(&address),
                                       sizeof address);
        UMockdevIoctlData* urb =
            slot ? umockdev_ioctl_data_resolve(slot, 0, sizeof(usbdevfs_urb), nullptr) : nullptr;
        UMockdevIoctlData* buffer =
            urb ? umockdev_ioctl_data_resolve(urb, offsetof(usbdevfs_urb, buffer),
                                              u.offset + u.data.size(), nullptr)
                : nullptr;
        if (buffer && u.in && len)
            umockdev_ioctl_data_update(buffer, u.offset, u.data.data(), static_cast<gint>(len));
        if (urb) {
            umockdev_ioctl_data_update(urb, offsetof(usbdevfs_urb, status),
                                       reinterpret_cast<guint8*>(&status), sizeof status);
            umockdev_ioctl_data_update(urb, offsetof(usbdevfs_urb, actual_length),
                                       reinterpret_cast<guint8*>(&actual), sizeof actual);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        if (buffer) g_object_unref(buffer);
        if (urb) g_object_unref(urb);
        if (slot) g_object_unref(slot);
        release(u);
        urbs.erase(it);
    }

    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        // The argument is the client's address of the URB itself.
        gulong address = 0;
        std::memcpy(&address, arg->data,
                    std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
        auto it = std::find_if(urbs.begin(), urbs.end(),
                               [&](const Urb& u) { return u.urb->client_addr == address; });
        if (it == urbs.end() || it->completed()) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        // Cancels it and waits until the pod let go of it; the reap then
        // reports it as cancelled, as the kernel does.
        it->endpoint->finishTransfer(it->data.data(), it->discardedLength, *it->ov, it->context);
        it->context = nullptr;
        it->discarded = true;
        umockdev_ioctl_client_complete(client, 0, 0);
    }
};

struct UmockdevPodBus::Testbed {
    UMockdevTestbed* testbed = umockdev_testbed_new();
    int nextPort = 1;
    ~Testbed() { g_object_unref(testbed); }
};

namespace {

[[noreturn]] void fail(const char* what, GError* error) {
    const std::string reason = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error(std::string("umockdev ") + what + ": " + reason);
}

// The device's address on bus 1 at that port, as in its node's name.
std::string address(int port) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%03d", port + 1);
    return digits;
}

// The testbed record of a device at port `port` of bus 1.
std::string deviceRecord(int port, const sim::PodConfig& config) {
    const std::string at = address(port);
    // 480 Mbit/s carries 512-byte bulk packets, 12 Mbit/s 64-byte ones.
    const char* speed = config.maxPacketSize > 64 ? "480" : "12";
    std::string r;
    r += "P: /devices/pci0000:00/usb1/1-" + std::to_string(port) + "\n";
    r += "N: bus/usb/001/" + at + "\n";
    r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    r += "E: DEVNAME=/dev/bus/usb/001/" + at + "\n";
    r += "E: BUSNUM=001\nE: DEVNUM=" + at + "\n";
    r += "A: busnum=1\nA: devnum=" + std::to_string(port + 1) + "\n";
    r += std::string("A: speed=") + speed + "\n";
    r += "A: bConfigurationValue=1\nA: bNumConfigurations=1\n";
    r += "H: descriptors=" + hex(descriptors(config)) + "\n";
    return r;
}

}  // namespace

UmockdevPodBus::UmockdevPodBus(usb::DeviceFilter filter)
    : testbed_(std::make_unique<Testbed>()), filter_(std::move(filter)) {
    // After the testbed: libusb looks for devices in its sysfs from the start.
    // The emulated device nodes are always ready for polling, so libusb's
    // events thread never sleeps here: it runs at normal priority. (For the
    // same reason the endpoints' completionsWaiting() always answers true
    // here, and a reader never takes a silent endpoint for stalled.)
    bus_ = usb::makeLibusbBus(
        [this](std::uint16_t vendor, std::uint16_t product) {
            return !filter_ || filter_(vendor, product);
        },
        usb::EventsPriority::Normal);
}

UmockdevPodBus::~UmockdevPodBus() {
    bus_.reset();
    for (auto& n : nodes_)
        umockdev_testbed_detach_ioctl(testbed_->testbed, n->devNode.c_str(), nullptr);
    for (auto& n : nodes_) {
        std::shared_ptr<sim::SimPod> pod = n->pod;
        auto simBus = n->simBus;
        n.reset();
        simBus->unplug(pod);
    }
}

bool UmockdevPodBus::available() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload");
}

std::shared_ptr<sim::SimPod> UmockdevPodBus::plug(sim::PodConfig config) {
    const int port = testbed_->nextPort++;
    auto n = std::make_unique<Node>();
    n->vendorId = config.vendorId;
    n->productId = config.productId;
    n->sysPath = "/sys/devices/pci0000:00/usb1/1-" + std::to_string(port);
    n->devNode = "/dev/bus/usb/001/" + address(port);
    const std::string record = deviceRecord(port, config);
    n->pod = n->simBus->plug(std::move(config));
    n->device = n->simBus->makeDevice(true);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_->testbed, record.c_str(), &error))
        fail("testbed", error);
    n->ioctl = umockdev_ioctl_base_new();
    g_signal_connect(n->ioctl, "handle-ioctl", G_CALLBACK(&Node::onIoctl), n.get());
    if (!umockdev_testbed_attach_ioctl(testbed_->testbed, n->devNode.c_str(), n->ioctl, &error))
        fail("ioctl", error);
    umockdev_testbed_uevent(testbed_->testbed, n->sysPath.c_str(), "add");
    nodes_.push_back(std::move(n));
    awaitCount();
    return nodes_.back()->pod;
}

void UmockdevPodBus::unplug(const std::shared_ptr<sim::SimPod>& pod) {
    Node& n = node(*pod);
    {
        std::lock_guard lock(n.mutex);
        if (n.gone) return;
        n.gone = true;
        // The pod fails what is pending; the client reaps those URBs as
        // failed for want of the device.
        n.simBus->unplug(pod);
    }
    umockdev_testbed_uevent(testbed_->testbed, n.sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_->testbed, n.sysPath.c_str());
    awaitCount();
}

void UmockdevPodBus::awaitCount() const {
    std::uint32_t expected = 0;
    for (const auto& n : nodes_)
        if (!n->gone && (!filter_ || filter_(n->vendorId, n->productId))) ++expected;
    // libusb learns of the change on its own thread, from the uevent.
    auto counter = bus_->makeDevice(false);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (counter->deviceCount() != expected) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("libusb did not see the testbed's devices change");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

UmockdevPodBus::Node& UmockdevPodBus::node(const sim::SimPod& pod) const {
    auto it = std::find_if(nodes_.begin(), nodes_.end(),
                           [&](const auto& n) { return n->pod.get() == &pod; });
    if (it == nodes_.end()) throw std::invalid_argument("not a pod of this bus");
    return **it;
}

void UmockdevPodBus::holdInterfaceElsewhere(const sim::SimPod& pod, bool held) {
    Node& n = node(pod);
    std::lock_guard lock(n.mutex);
    n.claimBusy = held;
}

std::size_t UmockdevPodBus::urbsInFlight(const sim::SimPod& pod) const {
    Node& n = node(pod);
    std::lock_guard lock(n.mutex);
    return n.urbs.size();
}

std::string UmockdevPodBus::misuse() const {
    std::string all;
    for (const auto& n : nodes_) {
        std::lock_guard lock(n->mutex);
        for (const auto& m : n->misuse) all += n->devNode + ": " + m + "\n";
    }
    return all;
}

std::size_t UmockdevPodBus::maxUrbsInFlight(const sim::SimPod& pod) const {
    Node& n = node(pod);
    std::lock_guard lock(n.mutex);
    return n.maxInFlight;
}

}  // namespace veltra::test
