// SimBus: a simulated USB bus for the driver's device objects.
//
// Tests build a bus, plug pods into it and hand it to whatever makes device
// objects (the driver: link/pod_bus.h). Device objects see the pods in the
// order they were plugged; device index i is the i-th pod still plugged in.
//
//     auto bus = std::make_shared<sim::SimBus>();
//     auto pod = bus->plug(podConfig);   // sim::PodConfig, sim_pod.h
//     auto dev = bus->makeDevice(true);  // usb::Device, device 0 open
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/pod/sim_pod.h"
#include "usb/usb.h"

namespace veltra::sim {

class SimBus : public usb::Bus, public std::enable_shared_from_this<SimBus> {
  public:
    // Plugs a new pod in after the others.
    std::shared_ptr<SimPod> plug(PodConfig config);
    // Removes the pod from the bus. Device objects that hold it open see
    // every further transfer fail; pending ones fail at once.
    void unplug(const std::shared_ptr<SimPod>& pod);

    std::size_t size() const;
    std::shared_ptr<SimPod> pod(std::size_t index) const;

    std::unique_ptr<usb::Device> makeDevice(bool openNow) override;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimPod>> pods_;
};

}  // namespace veltra::sim
