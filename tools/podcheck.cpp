// veltra-podcheck: asks the driver which pods are attached and prints them.
//
// With VELTRA_SIM_POD set the driver sees a simulated pod; the value names
// what it streams. Exit status: 0 when the check ran, 1 when VELTRA_SIM_POD
// names nothing known or the simulated pod cannot be made.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "usb/backend.h"
#include "veltra.h"

int main() {
    const char* sim = std::getenv(veltra::usb::kSimPodVariable);
    if (sim) {
        std::printf("Bus: simulated pod, VELTRA_SIM_POD=%s\n", sim);
    } else {
        std::printf("Bus: USB (set VELTRA_SIM_POD to use a simulated pod)\n");
    }
    uint32_t ids[255] = {};
    const int32_t n = EnumerateKQPods(ids);
    std::printf("Pods found: %" PRId32 "\n", n);
    for (int32_t i = 0; i < n; ++i)
        std::printf("  pod %" PRId32 ": release number 0x%04" PRIX32 "\n", i, ids[i]);
    if (sim) {
        // The same simulated pod as the driver's, asked what it made of the
        // setting (the pod's ids do not matter for that).
        const veltra::usb::BackendBus made = veltra::usb::makeSimulatedBus(sim, {});
        if (!made.problem.empty()) {
            std::fprintf(stderr, "veltra-podcheck: %s\n", made.problem.c_str());
            return 1;
        }
    }
    return 0;
}
