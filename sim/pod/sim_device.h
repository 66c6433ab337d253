// The device and endpoint objects of the simulated bus (internal to the pod
// simulation; tests use SimBus and usb::Device).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "sim/pod/sim_bus.h"
#include "sim/pod/sim_pod.h"
#include "usb/usb.h"

namespace veltra::sim {

class SimEndpoint;

// One queued transfer. Lives in its endpoint's pool; every field is guarded
// by the pod's lock.
struct SimTransfer final : usb::TransferContext {
    SimEndpoint* owner = nullptr;
    std::uint8_t address = 0;
    bool in = false;
    std::uint8_t* buf = nullptr;
    std::uint32_t len = 0;
    usb::ControlSetup setup;
    usb::Overlapped* ov = nullptr;
    PodClock::time_point queuedAt{};  // when the host queued it
    std::uint32_t number = 0;         // its place among the endpoint's transfers

    // Faults that hit it.
    bool fail = false;
    bool cut = false;
    std::uint32_t cutLength = 0;
    PodClock::time_point notBefore{};

    bool done = false;
    bool ok = false;
    std::uint32_t actual = 0;
};

class SimEndpoint final : public usb::ControlEndpoint {
  public:
    SimEndpoint(std::shared_ptr<SimPod> pod, std::uint8_t address, std::uint16_t maxPacketSize);
    ~SimEndpoint() override;

    usb::TransferContext* beginTransfer(std::uint8_t* buf, std::uint32_t len,
                                        usb::Overlapped& ov) override;
    bool finishTransfer(std::uint8_t* buf, std::uint32_t& len, usb::Overlapped& ov,
                        usb::TransferContext* ctx) override;
    void abort() override;
    bool resetPipe() override;
    bool deviceGone() const override;
    bool completionsWaiting() const override;

  private:
    std::shared_ptr<SimPod> pod_;
    // Pool of transfer records, guarded by the pod's lock.
    std::vector<std::unique_ptr<SimTransfer>> all_;
    std::vector<SimTransfer*> free_;
};

class SimDevice final : public usb::Device {
  public:
    SimDevice(std::shared_ptr<SimBus> bus, bool openNow);
    ~SimDevice() override;

    std::uint32_t deviceCount() override;
    bool open(std::uint8_t index) override;
    void close() override;
    bool isOpen() const override { return pod_ != nullptr; }
    std::uint32_t endpointCount() override;
    std::uint8_t altSetting() override;
    bool selectAltSetting(std::uint8_t a) override;
    usb::Endpoint* endpoint(std::uint8_t address) override;

    // The pod held open, or none.
    const std::shared_ptr<SimPod>& pod() const { return pod_; }

  private:
    std::shared_ptr<SimBus> bus_;
    std::shared_ptr<SimPod> pod_;
    std::map<std::uint8_t, std::unique_ptr<SimEndpoint>> endpoints_;
};

}  // namespace veltra::sim
