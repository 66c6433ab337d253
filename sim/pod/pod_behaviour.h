// PodBehaviour: what the program running in the simulated pod does.
//
// The simulated pod (sim_pod.h) is the FX2 silicon: endpoints, the 8051
// memory loader (vendor request 0xA0, CPU reset through 0xE600), the status
// queue on EP1 IN, the sample stream on 0x86 and the sink on 0x02. What
// answers on those endpoints is up to the image that runs: one PodBehaviour
// object per running image. When the host lets the 8051 out of reset, the
// pod asks recogniseImage() which image it has been given and runs the
// behaviour returned; holding the 8051 in reset removes it again.
//
// Every hook runs with the pod locked, on the thread that made the transfer
// (or on the pod's own thread for a transfer that was held back), and may
// call the pod's pod-side operations (pushStatus, startSampling, ...). Hooks
// must not block.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "usb/usb.h"

namespace veltra::sim {

class SimPod;

class PodBehaviour {
  public:
    virtual ~PodBehaviour() = default;

    // A short name for messages and tests, e.g. "capture image 8".
    virtual std::string_view name() const = 0;

    // The 8051 has just left reset with this image.
    virtual void onStart(SimPod& pod) {}

    // A control transfer other than the loader's request 0xA0. For a read
    // (setup.direction 1) fill data and set len to the bytes returned. False
    // stalls the request: the transfer fails.
    virtual bool onControl(SimPod& pod, const usb::ControlSetup& setup, std::uint8_t* data,
                           std::uint32_t& len) {
        return false;
    }

    // Bytes that arrived on a bulk OUT endpoint (0x01 commands, 0x02 data).
    virtual void onBulkOut(SimPod& pod, std::uint8_t address, const std::uint8_t* data,
                           std::uint32_t len) {}

    // A bulk OUT transfer of len bytes, queued at `queued`, is at the head of
    // its endpoint's queue. Returns when the program takes it: a time not
    // after now takes it now (onBulkOut follows), a later one holds it until
    // then, time_point::max() until SimPod::serveAgain(address). The answer
    // for the same transfer must not change unless the program's state did.
    using Clock = std::chrono::steady_clock;
    virtual Clock::time_point bulkOutDue(SimPod& pod, std::uint8_t address, std::uint32_t len,
                                         Clock::time_point queued, Clock::time_point now) {
        return now;
    }

    // The host selected another alternate setting.
    virtual void onAltSetting(SimPod& pod, std::uint8_t setting) {}

    // The host reads EP1 IN and no status packet is queued. The FX2's
    // program keeps EP1 IN loaded, so it may offer the next packet now: fill
    // packet and return true. False: the read waits for a pushed packet.
    virtual bool onStatusRead(SimPod& pod, std::vector<std::uint8_t>& packet) { return false; }
};

// Which image the 8051 memory holds, as a behaviour; none for an image the
// simulation does not know (the pod then does nothing on its endpoints).
// memory is the 8051's 16 KiB of program and data memory.
std::unique_ptr<PodBehaviour> recogniseImage(const std::uint8_t* memory, std::size_t size);

}  // namespace veltra::sim
