// veltra-podcheck: asks the driver which pods are attached and prints them.
//
// With VELTRA_SIM_POD set the driver sees a simulated pod; the value names
// what it streams. A value that names nothing known still gives a pod, one
// that sends no samples (the driver says so on standard error), and it is
// reported as found, as the front end finds it. Exit status: 0 when a pod
// was found, 1 when none was or the report could not be written, 2 for a
// command line it does not take.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/standard_output.h"
#include "usb/backend.h"
#include "veltra.h"

namespace {

constexpr const char* kHelp =
    "Usage: veltra-podcheck [--help | --version]\n"
    "Prints the Veltra pods that the driver finds, with their release numbers.\n"
    "Exits with 0 when it finds a pod and 1 when it finds none.\n"
    "\n"
    "Environment:\n"
    "  VELTRA_SIM_POD=NAME   look at a simulated pod streaming the named bus\n"
    "                        traffic instead of the USB bus\n";

// The status of an answer on standard output: the one meant, or a failure
// when the answer could not be written.
int answered(const char* program, int status) {
    return veltra::text::closeStandardOutput(program) ? status : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "veltra-podcheck";
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return answered(program, 0);
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("veltra-podcheck %s\n", VELTRA_VERSION);
            return answered(program, 0);
        }
        std::fprintf(stderr, "%s: %s '%s'\nTry '%s --help' for more information.\n", program,
                     argv[1][0] == '-' ? "unrecognized option" : "unexpected argument", argv[1],
                     program);
        return 2;
    }
    const char* sim = std::getenv(veltra::usb::kSimPodVariable);
    if (sim) {
        std::printf("Bus: simulated pod, VELTRA_SIM_POD=%s\n", sim);
    } else {
        std::printf("Bus: USB (set VELTRA_SIM_POD to use a simulated pod)\n");
    }
    // Whether standard output takes text is found out before the driver
    // opens its files: a closed descriptor 1 could be one of them by then.
    if (!veltra::text::flushStandardOutput(program)) return EXIT_FAILURE;
    uint32_t ids[255] = {};
    const int32_t n = EnumerateKQPods(ids);
    std::printf("Pods found: %" PRId32 "\n", n);
    for (int32_t i = 0; i < n; ++i)
        std::printf("  pod %" PRId32 ": release number 0x%04" PRIX32 "\n", i, ids[i]);
    return answered(program, n > 0 ? 0 : 1);
}
