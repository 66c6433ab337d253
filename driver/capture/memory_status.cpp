/*
 * Reports available physical memory in bytes: an installed provider's figure when one is set, else
 * MemAvailable from /proc/meminfo, else sysinfo's free plus buffer RAM.
 */
#include "capture/memory_status.h"

#include <sys/sysinfo.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace veltra {
namespace {

std::uint64_t systemAvailableMemory() {
    if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            // Only a line in exactly this form matches; if none does, the figure comes from
            // sysinfo() instead.
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        if (found) return static_cast<std::uint64_t>(kib) * 1024u;
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // sysinfo counts memory in units of mem_unit bytes.
    return (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
}

std::atomic<AvailableMemoryProvider> gProvider{nullptr};

}  // namespace

void setAvailableMemoryProvider(AvailableMemoryProvider provider) {
    gProvider.store(provider);
}

std::uint64_t availablePhysicalMemory() {
    // One load, so the null check and the call use the same pointer.
    AvailableMemoryProvider provider = gProvider.load();
    return provider ? provider() : systemAvailableMemory();
}

}  // namespace veltra
