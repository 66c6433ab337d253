// The entry of the simulator library (libveltra-sim.so) that the platform's
// backend factory loads when VELTRA_SIM_POD is set: one simulated pod on a
// simulated bus, streaming what the setting names.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>

#include "sim/pod/pod_setting.h"
#include "sim/pod/sim_bus.h"
#include "sim/stimuli.h"
#include "usb/sim_backend_abi.h"

namespace {

// The demo's pods run in real time unless a test asks otherwise.
std::atomic<bool> gClockWaitsForHost{false};

}  // namespace

extern "C" __attribute__((visibility("default"))) void veltraSetSimPodClockWaits(
    std::int32_t waitsForHost) {
    gClockWaitsForHost.store(waitsForHost != 0);
}

extern "C" __attribute__((visibility("default"))) std::uint32_t veltraMakeSimulatedBus(
    const veltra::usb::SimBackendRequest& request, veltra::usb::SimBackendResult& result) {
    using namespace veltra;
    sim::PodSetting setting = sim::resolvePodSetting(request.setting);
    sim::PodConfig config;
    config.vendorId = request.pod.vendorId;
    config.productId = request.pod.productId;
    config.releaseNumber = request.pod.releaseNumber;
    config.samples = std::move(setting.samples);
    if (gClockWaitsForHost.load()) config.sampleClock = sim::SampleClock::WaitsForHost;
    auto bus = std::make_shared<sim::SimBus>();
    bus->plug(std::move(config));
    result.bus = std::move(bus);
    result.problem = std::move(setting.error);
    return usb::kSimBackendVersion;
}

namespace {

void copyCut(const std::string& text, char* out, std::uint32_t size) {
    if (!out || size == 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

// For the front end's demo: what a VELTRA_SIM_POD value names
// (sim_backend_abi.h).
extern "C" __attribute__((visibility("default"))) void veltraDescribeSimPod(
    const char* setting, char* stimulus, std::uint32_t stimulusSize, char* problem,
    std::uint32_t problemSize) {
    using namespace veltra;
    const std::string value = setting ? setting : "";
    const sim::StimulusEntry* entry = sim::findStimulus(value);
    copyCut(entry ? entry->name : "", stimulus, stimulusSize);
    copyCut(entry ? std::string() : sim::resolvePodSetting(value).error, problem, problemSize);
}

// The factory and the front end look the entries up by name; a mismatch
// fails the build here.
static_assert(std::is_same_v<decltype(&veltraMakeSimulatedBus), veltra::usb::SimBackendEntry>);
static_assert(std::is_same_v<decltype(&veltraDescribeSimPod), veltra::usb::SimDescribeEntry>);
static_assert(std::is_same_v<decltype(&veltraSetSimPodClockWaits), veltra::usb::SimPodClockEntry>);
