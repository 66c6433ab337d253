// Polls a condition every millisecond until it holds or the limit passes.
#pragma once

#include <chrono>
#include <thread>

namespace veltra::test {

template <class F>
bool waitFor(F cond, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace veltra::test
