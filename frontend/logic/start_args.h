// Turns a bus tab's option frames into the arguments of its plug-in's
// StartExtraction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logic/bus_tabs.h"

namespace veltra::frontend {

// The pod number handed to the plug-ins that take one.
inline constexpr std::uint32_t kPodNumber = 1;

struct StartArgs {
    std::vector<std::uint32_t> values;  // valid when error is empty
    std::string error;                  // why a text box cannot be used
};

// frames: the state of the tab's frames, one per frame of the tab, in order.
// A group with no selected button gives the frame's none-value; a text box
// that does not hold a number of its base within the frame's range gives an
// error, naming the range, instead of arguments.
StartArgs buildStartArgs(int tab, std::span<const FrameState> frames);

// Why text cannot be used in a text-box frame, with the range it accepts.
std::string rangeMessage(const OptionFrame& frame, std::string_view text);

// A decimal or hexadecimal (digits, optionally after "0x") 32-bit number,
// blanks around it allowed; nothing when the text is anything else.
std::optional<std::uint32_t> parseNumber(std::string_view text, TextBase base);

}  // namespace veltra::frontend
