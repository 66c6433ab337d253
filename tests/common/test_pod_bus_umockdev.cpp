// The test pod bus on the libusb backend: pods behind umockdev's emulated
// kernel, reached through libusb.
#include "test_pod_bus.h"
#include "umockdev_pod_bus.h"

namespace veltra::test {

const char* testPodBackend() {
    return "libusb";
}

std::string testPodBackendMissing() {
    if (UmockdevPodBus::available()) return {};
    return "needs libumockdev-preload in LD_PRELOAD (umockdev-wrapper)";
}

std::unique_ptr<TestPodBus> makeTestPodBus() {
    return std::make_unique<UmockdevPodBus>();
}

}  // namespace veltra::test
