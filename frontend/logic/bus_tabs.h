// The tabs of the set-up window as data: per bus its caption, the wiring it
// asks for, its option frames, its plug-in and how the frames become the
// arguments of that plug-in's StartExtraction. The windows and the monitor are
// built from this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

namespace veltra::frontend {

inline constexpr int kBusTabCount = 9;  // tabs 0 to 8; the "Setup" tab follows
inline constexpr int kSetupTab = 9;
inline constexpr int kTabCount = 10;

// The product's web page, opened by a click on the pod picture.
inline constexpr const char* kWebPageUrl = "https://veltra.example.com/";

// One option button: its object name, caption and the value it gives.
struct OptionButton {
    const char* name;
    const char* caption;
    std::uint32_t value;
};

enum class TextBase { Decimal, Hexadecimal };

// A frame of a bus tab: either a group of option buttons (the first is the
// default) or one text box with its default text.
struct OptionFrame {
    const char* name;     // object name of the frame, may be empty
    const char* caption;  // shown as the frame's title
    std::span<const OptionButton> buttons;
    std::uint32_t noneValue = 0;     // the value when no button is selected
    const char* textName = nullptr;  // set for a text-box frame
    const char* textDefault = nullptr;
    TextBase base = TextBase::Decimal;
    // The values that the tab's plug-in accepts in the text box, both ends
    // included: anything else is refused before the monitoring window opens.
    std::uint32_t minValue = 0;
    std::uint32_t maxValue = 0xFFFFFFFF;

    bool isText() const { return textName != nullptr; }
};

// Where one StartExtraction argument comes from.
struct ArgSource {
    enum Kind : std::uint8_t { Const, Pod, Frame } kind;
    std::uint32_t value = 0;  // Const: the value; Frame: the frame index
};

// The state of one tab's frames as the user left them: per frame the index of
// the selected button (-1 none) or the text of its text box.
struct FrameState {
    int selected = -1;
    std::string text;
};

// Calls a bound StartExtraction with the tab's exact argument types.
using StartInvoker = std::int32_t (*)(void* function, std::span<const std::uint32_t> args);

struct BusTab {
    const char* caption;               // the tab's caption
    const char* busType;               // the caption of the wiring picture's bus name
    std::array<const char*, 4> wires;  // red, yellow, green, blue; nullptr: not connected
    const char* library;               // the plug-in's file name
    const char* note;                  // the text of a tab without options, else nullptr
    const char* noteName;
    std::span<const OptionFrame> frames;
    std::span<const ArgSource> args;
    StartInvoker invoke;
    const std::type_info* signature;  // of a pointer to the exact StartExtraction type
    std::size_t arity;                // its number of arguments
};

std::span<const BusTab> busTabs();

// The captions of all ten tabs, "Setup" last.
std::array<const char*, kTabCount> tabCaptions();

// The bus name and the wiring of any tab, "Setup" included.
const char* busTypeOf(int tab);
std::array<const char*, 4> wiresOf(int tab);

// Shown beside a wire that the tab does not use (its bar is hidden).
inline constexpr const char* kNotConnected = "N/C";
inline constexpr const char* kGroundCaption = "Ground";

// The values that the plug-ins accept in the text boxes of the Async and CAN
// tabs, for every choice of the tabs' other options (a test holds these to the
// plug-ins' own checks).
inline constexpr std::uint32_t kAsyncMinBaud = 176;
inline constexpr std::uint32_t kAsyncMaxBaud = 24'000'000;
inline constexpr std::uint32_t kCanMinBitRate = 1;
inline constexpr std::uint32_t kCanMaxBitRate = 6'000'000;

// Tabs that the windows treat apart from the others.
inline constexpr int kAsyncTab = 1;
inline constexpr int kCanTab = 2;
inline constexpr int kSerialTab = 5;
inline constexpr int kSpiTab = 7;

// The default state of a tab's frames: every group at its first button, every
// text box at its default text.
std::vector<FrameState> defaultFrames(int tab);

}  // namespace veltra::frontend
