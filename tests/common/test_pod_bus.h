// The bus a test plugs simulated pods into, on the backend its test program
// was built for:
//   - the simulated bus itself (test_pod_bus_sim.cpp), or
//   - the libusb backend and the real libusb library, with the pods behind
//     umockdev's emulated kernel (test_pod_bus_umockdev.cpp).
// A test written against this runs unchanged on either; the build makes one
// program of it per backend (veltra_add_backend_test).
//
//     auto pods = veltra::test::makeTestPodBus();
//     auto pod = pods->plug(config);               // sim::PodConfig
//     auto dev = pods->bus()->makeDevice(true);    // usb::Device, device 0 open
#pragma once

#include <memory>
#include <string>

#include "sim/pod/sim_pod.h"
#include "usb/usb.h"

namespace veltra::test {

class TestPodBus {
  public:
    virtual ~TestPodBus() = default;

    // Plugs a pod in after the others. Device objects count it once this
    // returns; device index i is the i-th pod still plugged in.
    virtual std::shared_ptr<sim::SimPod> plug(sim::PodConfig config) = 0;
    // Takes the pod out. Once this returns, device objects no longer count
    // it, and those that hold it open see its transfers fail.
    virtual void unplug(const std::shared_ptr<sim::SimPod>& pod) = 0;

    // The bus that device objects are made on (the same one every call).
    virtual std::shared_ptr<usb::Bus> bus() = 0;

    // What the program did wrong with the devices as the emulated kernel saw
    // it: a URB, or a buffer that an IN URB in flight uses, handed in again
    // before the kernel gave it back. Empty when nothing was (always on the
    // simulated bus, whose contract checks stand in the tests themselves).
    virtual std::string misuse() const { return {}; }
};

// "simulated" or "libusb": the backend of this program.
const char* testPodBackend();

// Empty when this program's backend can run here; otherwise why not (its
// tests then skip).
std::string testPodBackendMissing();

// A new bus with no pods on this program's backend. One at a time: let the
// last one go before making the next.
std::unique_ptr<TestPodBus> makeTestPodBus();

}  // namespace veltra::test
