/*
 * Links the simulated pod to a bus tab. demoPod loads the simulated pod's library from the given
 * folder and hands the environment variable's value to the library's describe entry. It turns the
 * stimulus name that comes back into a tab through demoTab and passes the library's problem text
 * on as it is.
 */
#include "logic/demo_pod.h"

#include <dlfcn.h>

#include <cstdlib>

#include "logic/bus_tabs.h"
#include "usb/sim_backend_abi.h"

namespace veltra::frontend {

namespace {

// The bus stimuli of the simulated pod and the tab of each.
struct DemoStimulus {
    const char* name;
    int tab;
};
// Both USB stimuli land on tab 8; a name not in this table gives -1 from demoTab.
constexpr DemoStimulus kDemoStimuli[] = {
    {"1wire", 0},           {"async", kAsyncTab}, {"can", kCanTab}, {"i2c", 3},    {"i2s", 4},
    {"serial", kSerialTab}, {"smbus", 6},         {"spi", kSpiTab}, {"usb-fs", 8}, {"usb-ls", 8},
};

}  // namespace

int demoTab(std::string_view stimulus) {
    for (const DemoStimulus& s : kDemoStimuli) {
        if (stimulus == s.name) return s.tab;
    }
    return -1;
}

std::optional<DemoPod> demoPod(const std::string& folder) {
    const char* setting = std::getenv(usb::kSimPodVariable);
    if (!setting) return std::nullopt;
    DemoPod demo;
    // Stays loaded: the driver uses the same library for its bus.
    const std::string path = folder + usb::kSimBackendLibrary;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto describe =
        library ? reinterpret_cast<usb::SimDescribeEntry>(::dlsym(library, usb::kSimDescribeEntry))
                : nullptr;
    // This is reached when dlopen fails or the entry is missing; the tab stays -1 and only the
    // problem text tells the user.
    if (!describe) {
        demo.problem = std::string(usb::kSimPodVariable) +
                       " is set, but the simulated pod's library " + path + " cannot be used.";
        return demo;
    }
    // The buffers are zero-filled, so they hold terminated empty text if describe writes nothing
    // into them; their sizes are passed along with them.
    char stimulus[64] = {};
    char problem[1024] = {};
    describe(setting, stimulus, sizeof stimulus, problem, sizeof problem);
    demo.tab = demoTab(stimulus);
    demo.problem = problem;
    return demo;
}

}  // namespace veltra::frontend
