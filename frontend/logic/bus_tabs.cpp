/*
 * Describes each bus tab of the front end: its caption, bus type, wire labels, plug-in library,
 * option frames and the argument list of the plug-in's StartExtraction. A typed invoker calls that
 * start function through a raw address. Each argument is a constant, the pod, or the value of one
 * of the tab's own option frames. The lookup functions fall back to placeholders for a tab index
 * outside the bus tabs.
 */
#include "logic/bus_tabs.h"

#include <cstddef>
#include <utility>

#include "logic/start_signatures.h"
#include "rate_code.h"

namespace veltra::frontend {

namespace {

using u32 = std::uint32_t;

// Casts the bound address to the plug-in's own StartExtraction type and calls
// it, each value narrowed to its parameter's width.
template <typename F>
struct Start;

// Specialised on the function type, so A... are the start function's own parameter types and
// kArity is their count.
template <typename... A>
struct Start<std::int32_t(A...)> {
    static std::int32_t invoke(void* function, std::span<const u32> args) {
        // A list whose length differs from the parameter count calls nothing and yields 0.
        if (args.size() != sizeof...(A)) return 0;
        auto* start = reinterpret_cast<std::int32_t (*)(A...)>(function);
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return start(static_cast<A>(args[I])...);
        }
        (std::index_sequence_for<A...>{});
    }
    static constexpr std::size_t kArity = sizeof...(A);
};

// C(v) passes the constant v, kPod passes the pod, and F(n) passes the value of option frame n of
// the tab.
constexpr ArgSource C(u32 v) {
    return {ArgSource::Const, v};
}
constexpr ArgSource kPod{ArgSource::Pod, 0};
constexpr ArgSource F(u32 frame) {
    return {ArgSource::Frame, frame};
}

// Async
constexpr OptionButton kAsyncBits[] = {{"opAsync8", "8 bits", 8},
                                       {"opAsync7", "7 bits", 7},
                                       {"opAsync6", "6 bits", 6},
                                       {"opAsync5", "5 bits", 5}};
constexpr OptionButton kAsyncParity[] = {{"opAsyncNone", "None", 0},
                                         {"opAsyncMark", "Mark", 1},
                                         {"opAsyncSpace", "Space", 2},
                                         {"opAsyncEven", "Even", 3},
                                         {"opAsyncOdd", "Odd", 4}};
// Each value is twice the number of stop bits: 1 bit is 2, 1.5 bits is 3 and 2 bits is 4.
constexpr OptionButton kAsyncStop[] = {
    {"opAsync1", "1 bit", 2}, {"opAsync1dot5", "1.5 bits", 3}, {"opAsync2", "2 bits", 4}};
const OptionFrame kAsyncFrames[] = {
    // The plug-in follows every format of this tab from 176 baud (below it a
    // character of eight bits, parity and two stop bits no longer fits its
    // window at 1 MHz) up to one sample a bit at 24 MHz.
    {"",
     "Baud Rate",
     {},
     0,
     "tbAsyncBaud",
     "9600",
     TextBase::Decimal,
     kAsyncMinBaud,
     kAsyncMaxBaud},
    {"", "Data Bits", kAsyncBits},
    {"", "Parity", kAsyncParity},
    {"", "Stop Bits", kAsyncStop},
};

// CAN
const OptionFrame kCanFrames[] = {
    // The plug-in samples at 8 MHz and needs a bit of at least 4/3 samples.
    {"",
     "Bit Rate",
     {},
     0,
     "tbCanBitRate",
     "250000",
     TextBase::Decimal,
     kCanMinBitRate,
     kCanMaxBitRate},
};

// I2S
constexpr OptionButton kI2SBytes[] = {{"opI2S1", "1 byte", 1},
                                      {"opI2S2", "2 bytes", 2},
                                      {"opI2S3", "3 bytes", 3},
                                      {"opI2S4", "4 bytes", 4}};
constexpr OptionButton kI2SMode[] = {{"opI2SI2S", "I2S Mode", 1},
                                     {"opI2SLeft", "Left Justified", 0}};
constexpr OptionButton kI2SOrder[] = {{"opI2SLSB", "LSB", 0}, {"opI2SMSB", "MSB", 1}};
const OptionFrame kI2SFrames[] = {
    {"", "Byte per Channel", kI2SBytes},
    {"", "Data Mode", kI2SMode},
    {"", "Bit Order", kI2SOrder},
};

// Serial
constexpr OptionButton kSerialBytes[] = {{"opSerial1", "1 byte", 8},
                                         {"opSerial2", "2 bytes", 16},
                                         {"opSerial3", "3 bytes", 24},
                                         {"opSerial4", "4 bytes", 32}};
constexpr OptionButton kSerialOrder[] = {{"opSerialLSB", "LSB", 0}, {"opSerialMSB", "MSB", 1}};
constexpr OptionButton kSerialClock[] = {{"opSerialClockRising", "Rising", 1},
                                         {"opSerialClockFalling", "Falling", 0}};
constexpr OptionButton kSerialAlignMode[] = {{"opSerialSignal", "SELECT Signal", 2},
                                             {"opSerialValue", "Value", 0}};
constexpr OptionButton kSerialAlignEdge[] = {{"opSerialAlignRising", "Rising", 1},
                                             {"opSerialAlignFalling", "Falling", 0}};
// These frame indexes are what the F(n) of kSerialArgs pick: 0 bytes, 1 order, 2 clock edge, 3
// align mode, 4 align edge, 5 align value (read as hexadecimal, default "0").
const OptionFrame kSerialFrames[] = {
    {"", "Byte per Channel", kSerialBytes},
    {"", "Bit Order", kSerialOrder},
    {"", "Clock Edge", kSerialClock},
    {"", "Align Mode", kSerialAlignMode},
    {"fAlignEdge", "SELECT Align Edge ", kSerialAlignEdge},
    {"fAlignValue", "Align Value (Hex)", {}, 0, "tbSerialAlign", "0", TextBase::Hexadecimal},
};

// SPI
constexpr OptionButton kSpiMosi[] = {{"opSPIMOSIRising", "CLK Rising", 1},
                                     {"opSPIMOSIFalling", "CLK Falling", 0}};
constexpr OptionButton kSpiMiso[] = {{"opSPIMISORising", "CLK Rising", 1},
                                     {"opSPIMISOFalling", "CLK Falling", 0}};
constexpr OptionButton kSpiSs[] = {{"SSLow", "SS Active Low", 0}, {"SSHigh", "SS Active High", 1}};
constexpr OptionButton kSpiOrder[] = {{"msbfirst", "MSB First", 1}, {"lsbfirst", "LSB First", 0}};
const OptionFrame kSpiFrames[] = {
    {"", "MOSI Sample", kSpiMosi},
    {"", "MISO Sample", kSpiMiso},
    // Slave select is active low only when "SS Active Low" is chosen.
    {"", "SS Mode", kSpiSs, 1},
    {"", "Bit Order", kSpiOrder},
};

// USB
constexpr OptionButton kUsbSpeed[] = {{"opUSBFull", "Full Speed", 1}, {"opUSBLow", "Low Speed", 0}};
constexpr OptionButton kUsbSof[] = {{"ShowSOF", "Show SOFs", 1}, {"Option2", "Hide SOFs", 0}};
const OptionFrame kUsbFrames[] = {
    {"", "Bus Speed", kUsbSpeed},
    {"", "SOF", kUsbSof},
};

// The arguments of each plug-in's StartExtraction, in order. Wire masks: red
// 0x08, yellow 0x10, green 0x20, blue 0x40. The RateCodes of the plug-ins that
// take one: 1-Wire at 4 MHz, the clocked buses at 24 MHz.
constexpr u32 kRate4MHz = rateCodeOf(4'000'000);
constexpr u32 kRate24MHz = rateCodeOf(24'000'000);
// The only wire mask of 1-Wire is 0x10, the yellow wire that its tab labels Data.
constexpr ArgSource kOneWireArgs[] = {C(kRate4MHz), kPod, C(2), C(0x10), C(1), C(1)};
// 0x30 is yellow TX and green RX together (0x10 | 0x20). Baud, data bits and parity come from
// frames 0 to 2, and stop bits come last, after two constants.
constexpr ArgSource kAsyncArgs[] = {kPod, F(0), F(1), F(2), C(0x30), C(0), F(3)};
// Only the bit rate comes from a frame; every other value is fixed.
constexpr ArgSource kCanArgs[] = {kPod, F(0), C(1), C(0),          C(1), C(0),
                                  C(1), C(0), C(1), C(0xFFFFFFFF), C(0)};
// Ends with SDA on yellow 0x10 and SCL on red 0x08, matching the tab's wire labels. The SMBus list
// differs only in its sixth value, 0 instead of 1.
constexpr ArgSource kI2CArgs[] = {kPod, C(1), C(0), C(1), C(0), C(1), C(0), C(1), C(0x10), C(0x08)};
// Wire masks blue 0x40 (WCLK), red 0x08 (BCLK) and yellow 0x10 (DATA) come first; bytes, mode and
// order then come from frames 0 to 2.
constexpr ArgSource kI2SArgs[] = {C(kRate24MHz), kPod, C(2), C(0x40), C(0x08),
                                  C(0x10),       C(1), F(0), F(1),    F(2)};
// Frames are taken out of order: bit order, clock edge, align value, align edge and align mode,
// with the byte frame last; the byte frame gives bits, 8 to 32. There is no pod argument in this
// list.
constexpr ArgSource kSerialArgs[] = {C(kRate24MHz), F(1), F(2), F(5), F(4), F(3), F(0)};
// As I2C, but blank-separated bytes.
constexpr ArgSource kSMBusArgs[] = {kPod, C(1), C(0), C(1),    C(0),
                                    C(0), C(0), C(1), C(0x10), C(0x08)};
// Bit order (frame 3) comes second. The masks follow the wire labels: SS blue 0x40, CLK red 0x08,
// MOSI yellow 0x10 and MISO green 0x20. The MOSI, MISO and SS settings then come from frames 0 to
// 2.
constexpr ArgSource kSpiArgs[] = {C(kRate24MHz), F(3), C(2), C(0x40), C(0x08), C(0x10),
                                  C(0x20),       F(0), F(1), F(2),    C(3)};
// Bus speed and the SOF choice come from frames 0 and 1.
constexpr ArgSource kUsbArgs[] = {kPod, F(0), F(1), C(0),   C(1),  C(0),
                                  C(0), C(1), C(1), C(999), C(999)};

// Fills a tab's last three fields: the typed invoker, the identity of the function's pointer type,
// and its parameter count.
#define VELTRA_START(F) &Start<F>::invoke, &typeid(F*), Start<F>::kArity

// The order here fixes the tab index that every lookup below uses. Each tab's four wire labels run
// red, yellow, green, blue, as the masks in its arguments show, and null marks an unused wire. SM
// Bus reuses StartI2C with its own arguments.
const BusTab kTabs[kBusTabCount] = {
    {"1-Wire",
     "1-Wire Bus",
     {nullptr, "Data", nullptr, nullptr},
     "libVeltra1Wire.so",
     "1-Wire busses require no option settings",
     "Label3",
     {},
     kOneWireArgs,
     VELTRA_START(Start1Wire)},
    {"Async",
     "Async Serial Bus",
     {nullptr, "TX", "RX", nullptr},
     "libVeltraAsync.so",
     nullptr,
     nullptr,
     kAsyncFrames,
     kAsyncArgs,
     VELTRA_START(StartAsync)},
    {"CAN",
     "CAN Bus",
     {nullptr, "RX", nullptr, nullptr},
     "libVeltraCAN.so",
     nullptr,
     nullptr,
     kCanFrames,
     kCanArgs,
     VELTRA_START(StartCAN)},
    // The data wire of I2C is SDA.
    {"I2C",
     "I2C Bus",
     {"SCL", "SDA", nullptr, nullptr},
     "libVeltraI2C.so",
     "I2C busses require no option settings",
     "Label5",
     {},
     kI2CArgs,
     VELTRA_START(StartI2C)},
    {"I2S",
     "I2S Bus",
     {"BCLK", "DATA", nullptr, "WCLK"},
     "libVeltraI2S.so",
     nullptr,
     nullptr,
     kI2SFrames,
     kI2SArgs,
     VELTRA_START(StartI2S)},
    {"Serial",
     "Sync Serial Bus",
     {"CLK", "DATA1", "DATA2", "SELECT"},
     "libVeltraSerial.so",
     nullptr,
     nullptr,
     kSerialFrames,
     kSerialArgs,
     VELTRA_START(StartSerial)},
    {"SM Bus",
     "SMBus Bus",
     {"CLK", "DATA", nullptr, nullptr},
     "libVeltraSMBus.so",
     "SMBus  busses require no option settings",
     "Label7",
     {},
     kSMBusArgs,
     VELTRA_START(StartI2C)},
    {"SPI",
     "SPI Bus",
     {"CLK", "MOSI", "MISO", "SS"},
     "libVeltraSPI.so",
     nullptr,
     nullptr,
     kSpiFrames,
     kSpiArgs,
     VELTRA_START(StartSPI)},
    {"USB",
     "USB Bus",
     {nullptr, "D+", "D-", nullptr},
     "libVeltraUSB.so",
     nullptr,
     nullptr,
     kUsbFrames,
     kUsbArgs,
     VELTRA_START(StartUSB)},
};

#undef VELTRA_START

}  // namespace

std::span<const BusTab> busTabs() {
    return kTabs;
}

std::array<const char*, kTabCount> tabCaptions() {
    // Bus tabs take the first kBusTabCount captions in table order; slots not set stay null.
    std::array<const char*, kTabCount> out{};
    for (int i = 0; i < kBusTabCount; ++i) out[i] = kTabs[i].caption;
    out[kSetupTab] = "Setup";
    return out;
}

const char* busTypeOf(int tab) {
    // A tab outside the bus tabs, such as -1, gets the placeholder text.
    return tab >= 0 && tab < kBusTabCount ? kTabs[tab].busType : "Choose Bus Type";
}

std::array<const char*, 4> wiresOf(int tab) {
    // Returns a copy of the tab's four labels; out of range, it returns four nulls, meaning no
    // wire in use.
    if (tab >= 0 && tab < kBusTabCount) return kTabs[tab].wires;
    return {nullptr, nullptr, nullptr, nullptr};
}

// Gives one state per option frame, in frame order, so state n answers F(n). Tabs without frames,
// such as 1-Wire, give an empty list, as does an index out of range.
std::vector<FrameState> defaultFrames(int tab) {
    std::vector<FrameState> out;
    if (tab < 0 || tab >= kBusTabCount) return out;
    for (const OptionFrame& f : kTabs[tab].frames) {
        FrameState s;
        if (f.isText()) {
            // Text frames start from their default text, for example the Async baud "9600".
            s.text = f.textDefault;
        } else {
            // Button frames start at their first button, for example Async's "8 bits" or USB's
            // "Full Speed".
            s.selected = 0;
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace veltra::frontend
