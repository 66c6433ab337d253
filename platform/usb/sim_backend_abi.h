// The contract between the backend factory (backend.h) and the simulator
// library, which the factory loads with dlopen only when a simulated pod is
// asked for. The library is built from sim/ in the same tree and with the
// same compiler as the driver, so the two sides may pass C++ objects; the
// version number still guards against a library left over from another build.
//
// The library exports one function with C linkage, kSimBackendEntry, of type
// SimBackendEntry. It fills result.bus with a simulated bus holding one pod
// with the request's ids that streams what the setting names, and
// result.problem with why the setting names nothing (the pod then sends no
// samples). It returns kSimBackendVersion; the caller uses the result only
// when the two agree. The library stays loaded to the end of the process:
// its code runs whenever a device object of its bus is used or destroyed.
//
// It also exports, in plain C, kSimDescribeEntry of type SimDescribeEntry for
// the front end's demo, which loads the library itself and only includes
// this header: what a VELTRA_SIM_POD value names. stimulus receives the
// stimulus's own name (empty for a sample file, the silent pod, or a value
// that names nothing), problem why the value names nothing (empty when it
// names something); each is cut to its buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "usb/usb.h"

namespace veltra::usb {

// It also exports, in plain C, kSimPodClockEntry of type SimPodClockEntry for
// tests of the whole program, which load the library before the driver does:
// the sample clock of the pods that kSimBackendEntry makes from then on. 1:
// it waits while the host has no transfer queued, so a busy machine loses
// no samples (sim/pod/sim_pod.h, SampleClock::WaitsForHost); 0: it runs on
// in real time, as the demo's does (the default).
inline constexpr std::uint32_t kSimBackendVersion = 1;
inline constexpr const char* kSimBackendLibrary = "libveltra-sim.so";
inline constexpr const char* kSimBackendEntry = "veltraMakeSimulatedBus";
inline constexpr const char* kSimDescribeEntry = "veltraDescribeSimPod";
inline constexpr const char* kSimPodClockEntry = "veltraSetSimPodClockWaits";
// The variable that asks for a simulated pod and names what it streams.
inline constexpr const char* kSimPodVariable = "VELTRA_SIM_POD";

// The ids that the simulated pod reports.
struct SimulatedPodIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t releaseNumber = 0;
};

struct SimBackendRequest {
    std::string setting;  // the value of VELTRA_SIM_POD
    SimulatedPodIds pod;
};

struct SimBackendResult {
    std::shared_ptr<Bus> bus;
    std::string problem;
};

using SimBackendEntry = std::uint32_t (*)(const SimBackendRequest& request,
                                          SimBackendResult& result);

using SimPodClockEntry = void (*)(std::int32_t waitsForHost);

using SimDescribeEntry = void (*)(const char* setting, char* stimulus, std::uint32_t stimulusSize,
                                  char* problem, std::uint32_t problemSize);

}  // namespace veltra::usb
