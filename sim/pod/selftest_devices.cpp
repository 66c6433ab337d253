/*
 * Builds the PodConfig of a self-test device from its ids and port speed.
 */
#include "sim/pod/selftest_devices.h"

namespace veltra::sim {

PodConfig selfTestPodConfig(const SelfTestDevice& d) {
    PodConfig c;
    c.vendorId = d.vendorId;
    c.productId = d.productId;
    c.releaseNumber = d.releaseNumber;
    c.maxPacketSize = d.highSpeed ? 512 : 64;
    // Without the sample endpoint, setting 0 has no endpoints and setting 1 only 0x01, 0x81 and
    // 0x02.
    if (!d.sampleEndpoint) c.altSettings = {{}, {0x01, 0x81, 0x02}};
    return c;
}

}  // namespace veltra::sim
