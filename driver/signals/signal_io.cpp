// SetSignals and GetSignals: 16-bit values to and from the image that runs on
// the pod.
//
// Wire formats (pod order, low byte first unless said):
//   set address   EP1 OUT  address bits 0-7, bits 8-15, 0, 0
//   set values    EP2 OUT  2 bytes a value
//   read request  EP1 OUT  address bits 0-7, bits 8-15, count bits 8-15, bits 0-7
//   read reply    EP6 IN   2 bytes a value
// LastSignalAddress holds the address the pod was last given; it is recorded
// only once a message that carries it has been sent, so a failed send is
// repeated by the next call instead of being taken for done.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "link/channel_maps.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "stream/activity.h"
#include "veltra.h"

namespace veltra {

namespace {

constexpr std::uint8_t kValuesEndpoint = 0x02;
constexpr std::uint32_t kMaxSetValues = 16383;
// The reply buffer holds 65,536 bytes, two a value.
constexpr std::uint32_t kReplyBytes = 65536;
constexpr std::uint32_t kMaxGetValues = kReplyBytes / 2;
constexpr std::uint32_t kSignalTimeoutMs = 1000;

void putPair(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool send(usb::Endpoint& ep, std::uint8_t* bytes, std::uint32_t len) {
    std::uint32_t moved = len;
    return ep.transfer(bytes, moved) && moved == len;
}

// The pod's endpoint at address, when the pod object is there, no activity
// uses the pod (one that ended by itself no longer does) and the current
// setting has that endpoint.
usb::Endpoint* idleEndpoint(std::uint8_t address) {
    if (!USBDeviceDigital || activityRunning()) return nullptr;
    return USBDeviceDigital->endpoint(address);
}

int32_t setSignals(std::uint32_t addr, std::uint32_t n, const std::uint32_t* values) {
    if (n > kMaxSetValues || (n > 0 && values == nullptr)) return 0;
    ActivityGuard guard;
    usb::Endpoint* command = idleEndpoint(kCommandEndpoint);
    usb::Endpoint* data = idleEndpoint(kValuesEndpoint);
    if (!command || !data) return 0;

    const std::uint32_t a = MapSignalOut(addr);
    std::vector<std::uint8_t> bytes(2 * static_cast<std::size_t>(n));
    for (std::uint32_t i = 0; i < n; ++i) putPair(&bytes[2 * i], MapSignalOut(values[i]));

    if (a != LastSignalAddress) {
        std::uint8_t message[4] = {};
        putPair(message, a);
        if (!send(*command, message, sizeof message)) return 0;
        LastSignalAddress = a;
    }
    data->setTransferSize(kReplyBytes);
    return send(*data, bytes.data(), static_cast<std::uint32_t>(bytes.size())) ? 1 : 0;
}

int32_t getSignals(std::uint32_t addr, std::uint32_t n, std::uint32_t* values) {
    // A request for no values brings no reply that could say the pod took it.
    if (n == 0 || n > kMaxGetValues || values == nullptr) return 0;
    ActivityGuard guard;
    // A sampling image (left running by a count or a stream, which send no
    // STOP) answers no request: what EP 0x86 brings are its samples.
    if (PodStreamsSamples.load()) return 0;
    usb::Endpoint* command = idleEndpoint(kCommandEndpoint);
    if (!command) return 0;

    const std::uint32_t a = MapSignalOut(addr);
    std::uint8_t request[4] = {};
    putPair(request, a);
    request[2] = static_cast<std::uint8_t>(n >> 8);
    request[3] = static_cast<std::uint8_t>(n);
    command->setTimeout(kSignalTimeoutMs);
    if (!send(*command, request, sizeof request)) return 0;
    LastSignalAddress = a;

    usb::Endpoint* reply = idleEndpoint(kSampleEndpoint);
    if (!reply) return 0;
    const std::uint32_t want = 2 * n;
    reply->setTransferSize(want);
    reply->setTimeout(kSignalTimeoutMs);
    // Asked for in whole packets: a reply that fills its last packet ends the
    // transfer as a short one would, and nothing beyond the buffer is taken.
    const std::uint32_t packet = std::max<std::uint32_t>(reply->maxPacketSize(), 1);
    std::uint32_t length = std::min(kReplyBytes, (want + packet - 1) / packet * packet);
    std::vector<std::uint8_t> buffer(kReplyBytes);
    if (!reply->transfer(buffer.data(), length) || length < want) return 0;
    for (std::uint32_t i = 0; i < n; ++i)
        values[i] = MapSignalIn(buffer[2 * i] + 256u * buffer[2 * i + 1]);
    return 1;
}

}  // namespace

}  // namespace veltra

using namespace veltra;

extern "C" {

VELTRA_API int32_t SetSignals(uint32_t addr, uint32_t n, const uint32_t* values) {
    return setSignals(addr, n, values);
}

VELTRA_API int32_t GetSignals(uint32_t addr, uint32_t n, uint32_t* values) {
    return getSignals(addr, n, values);
}

}  // extern "C"
