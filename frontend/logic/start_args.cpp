/*
 * Turns the option frames of a bus tab into the plug-in's start arguments. buildStartArgs walks
 * the tab's argument list in order, and parseNumber reads each text box in the frame's base. For
 * the first box that fails, rangeMessage words the refusal and no arguments are returned.
 */
#include "logic/start_args.h"

namespace veltra::frontend {

std::optional<std::uint32_t> parseNumber(std::string_view text, TextBase base) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const std::uint64_t radix = base == TextBase::Hexadecimal ? 16 : 10;
    // The prefix is dropped only when a digit follows it, so "0x" alone fails on its 'x'.
    if (radix == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        std::uint64_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= radix) return std::nullopt;
        value = value * radix + digit;
        // Checked after every digit, so the 64-bit value never exceeds 0xFFFFFFFF times 16 plus
        // 15; "4294967296" in decimal fails here.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string rangeMessage(const OptionFrame& frame, std::string_view text) {
    const bool hex = frame.base == TextBase::Hexadecimal;
    // Hexadecimal limits are shown in upper case without "0x": a range of 0 to 255 reads "0 to
    // FF".
    auto show = [hex](std::uint32_t v) {
        if (!hex) return std::to_string(v);
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string digits;
        do {
            digits.insert(digits.begin(), kDigits[v % 16]);
            v /= 16;
        } while (v != 0);
        return digits;
    };
    std::string caption = frame.caption;
    while (!caption.empty() && caption.back() == ' ') caption.pop_back();
    return "\"" + caption + "\" must be a " + (hex ? "hexadecimal" : "decimal") + " number from " +
           show(frame.minValue) + " to " + show(frame.maxValue) + ", not \"" + std::string(text) +
           "\".";
}

StartArgs buildStartArgs(int tab, std::span<const FrameState> frames) {
    StartArgs out;
    if (tab < 0 || tab >= kBusTabCount) {
        out.error = "No bus is selected.";
        return out;
    }
    const BusTab& bus = busTabs()[static_cast<std::size_t>(tab)];
    // Values are pushed one per entry, in the order of bus.args.
    for (const ArgSource& a : bus.args) {
        switch (a.kind) {
            case ArgSource::Const:
                out.values.push_back(a.value);
                break;
            case ArgSource::Pod:
                // Pod entries always get kPodNumber (1), whatever the enumerator counted.
                out.values.push_back(kPodNumber);
                break;
            case ArgSource::Frame: {
                // a.value indexes both the tab's frames and the given states; a state beyond the
                // end of frames is taken as a default FrameState.
                const OptionFrame& frame = bus.frames[a.value];
                const FrameState state = a.value < frames.size() ? frames[a.value] : FrameState{};
                if (frame.isText()) {
                    const auto number = parseNumber(state.text, frame.base);
                    if (!number || *number < frame.minValue || *number > frame.maxValue) {
                        // Values gathered so far are dropped and later frames go unchecked, so
                        // only the first bad box is reported.
                        out.values.clear();
                        out.error = rangeMessage(frame, state.text);
                        return out;
                    }
                    out.values.push_back(*number);
                } else if (state.selected >= 0 &&
                           static_cast<std::size_t>(state.selected) < frame.buttons.size()) {
                    out.values.push_back(
                        frame.buttons[static_cast<std::size_t>(state.selected)].value);
                } else {
                    // No selection, such as -1, or an index past the buttons gives noneValue.
                    out.values.push_back(frame.noneValue);
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace veltra::frontend
