// Available physical memory, as the buffer-size queries see it.
//
// By default it is Linux's MemAvailable (from /proc/meminfo), or the free and
// buffer RAM of sysinfo() when the kernel does not report MemAvailable. Tests
// install their own provider to pin the figure.
#pragma once

#include <cstdint>

namespace veltra {

using AvailableMemoryProvider = std::uint64_t (*)();

// Installs a provider of the available memory in bytes; nullptr restores the
// operating system's figure.
void setAvailableMemoryProvider(AvailableMemoryProvider provider);

// The available physical memory in bytes (0 when it cannot be learnt).
std::uint64_t availablePhysicalMemory();

}  // namespace veltra
