#include "sim/pod/selftest_devices.h"

namespace veltra::sim {

std::shared_ptr<SimBus> makeSelfTestBus(const std::vector<SelfTestDevice>& devices) {
    auto bus = std::make_shared<SimBus>();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const SelfTestDevice& d = devices[i];
        PodConfig c;
        c.vendorId = d.vendorId;
        c.productId = d.productId;
        c.releaseNumber = d.releaseNumber;
        c.maxPacketSize = d.highSpeed ? 512 : 64;
        if (!d.sampleEndpoint) c.altSettings = {{}, {0x01, 0x81, 0x02}};
        bus->plug(std::move(c));
        // The setting is the device's own: select it through a device object
        // of our own, which the device keeps after the object is gone.
        auto dev = bus->makeDevice(false);
        dev->open(static_cast<std::uint8_t>(i));
        dev->selectAltSetting(d.altSetting);
    }
    return bus;
}

}  // namespace veltra::sim
