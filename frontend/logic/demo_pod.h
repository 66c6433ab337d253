// The demo on a simulated pod: when VELTRA_SIM_POD names a bus stimulus, the
// set-up window opens on that bus's tab; when it names nothing, the user is
// told so where they look.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra::frontend {

struct DemoPod {
    int tab = -1;         // the bus tab of the stimulus, -1 for none
    std::string problem;  // why the value names nothing, or empty
};

// The bus tab whose traffic the stimulus of that name carries, or -1.
int demoTab(std::string_view stimulus);

// What VELTRA_SIM_POD asks for, as the simulated pod's library (in folder)
// understands it; nothing when the variable is not set.
std::optional<DemoPod> demoPod(const std::string& folder);

}  // namespace veltra::frontend
