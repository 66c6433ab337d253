// Polls a condition every millisecond until it holds or the limit passes.
#pragma once

#include <chrono>
#include <thread>

namespace veltra::test {

// How long a test waits for something that is to happen. Only a fault makes a
// wait run out, so the limit is generous: a machine busy with other work (or a
// sanitizer) may hold a test's threads back for seconds.
inline constexpr std::chrono::seconds kPatience{60};

template <class F>
bool waitFor(F cond, std::chrono::milliseconds limit = kPatience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace veltra::test
