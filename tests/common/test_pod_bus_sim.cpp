// The test pod bus on the simulated backend: the simulated bus itself.
#include "sim/pod/sim_bus.h"
#include "test_pod_bus.h"

namespace veltra::test {

namespace {

class SimTestPodBus final : public TestPodBus {
  public:
    std::shared_ptr<sim::SimPod> plug(sim::PodConfig config) override {
        return bus_->plug(std::move(config));
    }
    void unplug(const std::shared_ptr<sim::SimPod>& pod) override { bus_->unplug(pod); }
    std::shared_ptr<usb::Bus> bus() override { return bus_; }

  private:
    std::shared_ptr<sim::SimBus> bus_ = std::make_shared<sim::SimBus>();
};

}  // namespace

const char* testPodBackend() {
    return "simulated";
}

std::string testPodBackendMissing() {
    return {};
}

std::unique_ptr<TestPodBus> makeTestPodBus() {
    return std::make_unique<SimTestPodBus>();
}

}  // namespace veltra::test
