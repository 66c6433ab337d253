// The test pod bus (test_pod_bus.h) as the driver's bus, for the suites that
// reach the pod through the driver.
//
//     test::DriverPodBus pods;                       // a fixture member
//     pod = pods.plug(test::driverPodConfig(0));     // plugged, the driver's bus
//     ...
//     pods.release();                                // in TearDown
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/sim_bus.h"
#include "test_pod_bus.h"

namespace veltra::test {

// A pod with the ids the driver looks for, paced at `speed` (see
// sim::PodConfig::speed), streaming nothing until a stimulus is set.
inline sim::PodConfig driverPodConfig(double speed) {
    sim::PodConfig c;
    c.vendorId = kPodVendorId;
    c.productId = kPodProductId;
    c.releaseNumber = kSimulatedPodRelease;
    c.speed = speed;
    return c;
}

class DriverPodBus {
  public:
    DriverPodBus() = default;
    ~DriverPodBus() { release(); }
    DriverPodBus(const DriverPodBus&) = delete;
    DriverPodBus& operator=(const DriverPodBus&) = delete;

    // Lets go of the bus before, if any, and gives the driver a new empty bus
    // on this program's backend, as a freshly loaded library finds it.
    void renew() {
        release();
        bus_ = makeTestPodBus();
        reloadPodLink(bus_->bus());
    }

    // Plugs a pod into the driver's bus (a new one when there is none).
    std::shared_ptr<sim::SimPod> plug(sim::PodConfig config) {
        if (!bus_) renew();
        return bus_->plug(std::move(config));
    }

    void unplug(const std::shared_ptr<sim::SimPod>& pod) { bus_->unplug(pod); }

    // The bus device objects of the test's own are made on.
    std::shared_ptr<usb::Bus> bus() { return bus_->bus(); }

    // The driver gets an empty simulated bus, so that it lets go of this one
    // before it goes; the emulated kernel must have seen no misuse.
    void release() {
        reloadPodLink(std::make_shared<sim::SimBus>());
        if (bus_) {
            EXPECT_EQ(bus_->misuse(), "");
        }
        bus_.reset();
    }

  private:
    std::unique_ptr<TestPodBus> bus_;
};

}  // namespace veltra::test
