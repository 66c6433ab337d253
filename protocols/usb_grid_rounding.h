// The rounding with which the USB readers' grids put a transition on a bit.
#pragma once

namespace veltra::usb {

// floor(x + 0.5) without a call into the maths library.
inline long roundToLong(double x) {
    const double y = x + 0.5;
    const auto k = static_cast<long>(y);
    // The conversion cuts towards zero, which is the floor from zero on
    // (nearly always: the grids' origins lie before the transitions). Only
    // below zero is it tested, so that the tracking grid's next transition
    // need not wait for the test.
    if (y < 0) [[unlikely]]
        return static_cast<double>(k) > y ? k - 1 : k;
    return k;
}

}  // namespace veltra::usb
