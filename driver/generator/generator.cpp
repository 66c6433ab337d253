// The generator exports: the five starts, ChangeBufferLength, StopGenerate
// and GenerateStatus.
//
// A start, under the activity guard: ends what runs, checks its arguments
// (a refused start touches nothing), sets GeneratorWidth, loads the generator
// image, selects the alternate setting that has EP 0x02, waits for the hello
// byte, sets the capture state to the pattern, fills the IdleBlock, launches
// the writer (which queues its 32 transfers at once; the pod holds them until
// it starts) and then sends the start command with the chosen GPIF record.
// A start that fails after the download leaves no writer and no running flag
// behind (the hello wait sets the flag as it reads); one whose start command
// the pod refuses stops its writer again and returns 0, as a stream does.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "capture/capture_state.h"
#include "firmware/firmware_download.h"
#include "firmware/firmware_images.h"
#include "generator/generator_state.h"
#include "generator/gpif_waveforms.h"
#include "generator/writer_threads.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "stream/activity.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "veltra.h"

namespace veltra::generator {

GeneratorState gGenerator;

namespace {

constexpr std::uint8_t kPatternEndpoint = 0x02;
constexpr std::uint8_t kStartCommand = 0x01;
constexpr std::uint32_t kStartCommandBytes = 33;
// Bound of each status read, so that a silent pod cannot hold a caller that
// polls for long.
constexpr std::uint32_t kStatusReadTimeoutMs = 1000;

enum class Form { Plain, SG, Variable };

struct StartSpec {
    Form form = Form::Plain;
    std::uint32_t width = 8;  // not used by the variable form
    std::uint32_t rate = 0;
    std::uint8_t clock = 0;
    std::uint32_t* values = nullptr;
    std::uint32_t n = 0;
    std::uint8_t loop = 0;
    // StartGenerate: the idle value is sample n - 3, also written into
    // samples n - 2 and n - 1.
    bool idleFromThirdLast = false;
};

// Pattern length in words (L), or none when the start must be refused.
std::optional<std::uint32_t> patternWords(const StartSpec& s) {
    if (s.values == nullptr) return std::nullopt;
    if (s.form == Form::SG) {
        // Two 16-bit samples a word: an odd count would leave half a word.
        if (s.n == 0 || s.n % 2 != 0) return std::nullopt;
        return s.n / 2;
    }
    if (s.idleFromThirdLast && s.n < 3) return std::nullopt;
    if (s.n == 0) return std::nullopt;
    return s.n;
}

void stopGenerateActivity() {
    StopGenerate();
}

void selectGeneratorSettings() {
    if (USBDeviceDigital) USBDeviceDigital->selectAltSetting(1);
    if (USBDeviceAnalog) USBDeviceAnalog->selectAltSetting(0);
}

// True when the pod took the whole command.
bool sendStartCommand(const GpifRecord& record) {
    usb::Endpoint* ep = USBDeviceDigital ? USBDeviceDigital->endpoint(kCommandEndpoint) : nullptr;
    if (!ep) return false;
    std::uint8_t cmd[kStartCommandBytes];
    cmd[0] = kStartCommand;
    std::copy(record.begin(), record.end(), cmd + 1);
    std::uint32_t len = kStartCommandBytes;
    return ep->transfer(cmd, len) && len == kStartCommandBytes;
}

// A start that gives up before its writer runs: nothing may look as if it
// did (the hello wait leaves the running flag set).
int32_t failedStart() {
    gWorkerFlags.running.store(0);
    return 0;
}

void stopAtExit() {
    StopGenerate();
}

int32_t startGenerator(const StartSpec& s) {
    // A process (or this library) ending while the writer runs stops it
    // first: registered after every static object of the driver exists, the
    // stop runs before any of them is torn down.
    static const bool stopsAtExit = (std::atexit(stopAtExit), true);
    (void)stopsAtExit;
    ActivityGuard guard;
    if (!endRunningActivity()) return 0;

    const std::optional<GpifRecord> record = gpifRecordFor(s.rate, s.clock);
    const std::optional<std::uint32_t> words = patternWords(s);
    if (!record || !words) return 0;

    GeneratorState& g = gGenerator;
    if (s.form != Form::Variable) g.width = s.width == 8 ? 8 : 16;
    const bool eight = s.form == Form::Variable || g.width == 8;
    const firmware::ImageId image =
        eight ? firmware::ImageId::Generator8 : firmware::ImageId::Generator16;
    const bool loaded = USBDeviceDigital && firmware::downloadImage(USBDeviceDigital, image) == 1;
    selectGeneratorSettings();
    if (!loaded) return 0;
    if (!firmware::helloWait()) return failedStart();
    usb::Endpoint* pattern = USBDeviceDigital->endpoint(kPatternEndpoint);
    if (!pattern) return failedStart();

    CaptureState& cs = gCapture;
    cs.bufferStart = 0;
    cs.writeIndex = 0;
    g.loop = s.loop;
    cs.triggered = 0;
    setSampleBuffer(s.values, *words);
    cs.dptr = 0;
    cs.bigBufferLength = cs.poststore = cs.poststoreBase = cs.captureLength = *words;
    g.pattern = s.values;
    g.patternWords = *words;

    std::uint32_t idle = s.values[*words - 1];
    if (s.idleFromThirdLast) {
        idle = s.values[s.n - 3];
        s.values[s.n - 2] = idle;
        s.values[s.n - 1] = idle;
    }
    std::fill(std::begin(g.idleBlock), std::end(g.idleBlock), idle);

    if (s.form == Form::Variable) {
        g.variableLoopLength.store(s.n);
        g.variableLoopPosition.store(0);
        g.variableLoopRestart.store(false);
    }

    beginWorkerActivity();
    switch (s.form) {
        case Form::Plain:
            launchWorker([pattern] { OutStreamProc(pattern); });
            break;
        case Form::SG:
            launchWorker([pattern] { OutStreamProcSG(pattern); });
            break;
        case Form::Variable:
            launchWorker([pattern] { OutStreamProcVariable(pattern); });
            break;
    }
    setRunningActivity(stopGenerateActivity);
    if (!sendStartCommand(*record)) {
        // The pod is not generating: no writer may be left waiting for it.
        StopGenerate();
        return 0;
    }
    return 1;
}

// One byte from EP 0x81 of the pod object into b; b keeps what it held when
// the read fails.
void readStatusInto(std::uint8_t& b) {
    usb::Endpoint* ep = firmware::statusEndpoint();
    if (!ep) return;
    const std::uint32_t timeout = ep->timeout();
    ep->setTimeout(std::min(timeout, kStatusReadTimeoutMs));
    if (const int got = firmware::readStatusByte(); got >= 0) b = static_cast<std::uint8_t>(got);
    ep->setTimeout(timeout);
}

// percent of the pattern the pod has taken, 0 to 100.
std::uint8_t percentTaken() {
    const std::uint32_t base = observe(gCapture.poststoreBase);
    const std::uint32_t left = observe(gCapture.poststore);
    if (base == 0) return 0;
    const double p =
        (static_cast<double>(base) - static_cast<double>(left)) / static_cast<double>(base) * 100.0;
    return static_cast<std::uint8_t>(std::clamp(p, 0.0, 100.0));
}

}  // namespace

bool generatorIsTheRunningActivity() {
    return runningActivity() == stopGenerateActivity;
}

}  // namespace veltra::generator

using namespace veltra;
using namespace veltra::generator;

extern "C" {

VELTRA_API int32_t StartGenerate(uint32_t width, uint32_t rate, uint8_t clock, uint32_t* values,
                                 uint32_t n) {
    return startGenerator({Form::Plain, width, rate, clock, values, n, 0, true});
}

VELTRA_API int32_t StartGenerateSG(uint32_t width, uint32_t rate, uint8_t clock, uint32_t* values,
                                   uint32_t n) {
    return startGenerator({Form::SG, width, rate, clock, values, n, 0, false});
}

VELTRA_API int32_t StartLoopGenerate(uint32_t width, uint32_t rate, uint8_t clock, uint32_t* values,
                                     uint32_t n, uint8_t loop) {
    return startGenerator({Form::Plain, width, rate, clock, values, n, loop, false});
}

VELTRA_API int32_t StartLoopGenerateSG(uint32_t width, uint32_t rate, uint8_t clock,
                                       uint32_t* values, uint32_t n, uint8_t loop) {
    return startGenerator({Form::SG, width, rate, clock, values, n, loop, false});
}

VELTRA_API int32_t StartVariableLoopGenerate(uint32_t rate, uint8_t clock, uint32_t* values,
                                             uint32_t n, uint8_t loop) {
    return startGenerator({Form::Variable, 8, rate, clock, values, n, loop, false});
}

VELTRA_API int32_t ChangeBufferLength(uint32_t n) {
    // The loop never reaches past the pattern the writer plays (whatever the
    // current buffer is now): 0 or a length beyond it plays the whole pattern.
    ActivityGuard guard;
    // The writer's fill takes the change between two transfers. Writing the
    // length and position here instead raced with a fill in progress, which
    // then stored its old position over the 0 and the loop started again a
    // second time at the next fill.
    const uint32_t whole = gGenerator.patternWords;
    gGenerator.variableLoopNewLength.store(n == 0 || n > whole ? whole : n);
    gGenerator.variableLoopRestart.store(true);
    return 1;
}

VELTRA_API int32_t StopGenerate(void) {
    ActivityGuard guard;
    // Another activity runs: it is not the generator's to stop.
    if (ActivityStop other = runningActivity(); other && other != stopGenerateActivity) return 1;
    clearRunningActivity(stopGenerateActivity);
    if (liveWorkers() == 0) {
        // No writer since the last stop (or since load): nothing to wait for.
        gWorkerFlags.running.store(0);
        return 1;
    }
    stopAndReapWorkers();
    return 1;
}

VELTRA_API int32_t GenerateStatus(uint8_t* status, uint8_t* running, uint8_t* started,
                                  uint8_t* percent) {
    // The status reads use the pod object, which ClosePod and the
    // initialisations delete or reopen under the guard: no read while they
    // run.
    ActivityGuard guard;
    uint8_t b = 0;
    readStatusInto(b);
    readStatusInto(b);
    const uint8_t wasStarted = observe(gCapture.triggered);
    if (status) *status = b;
    if (running) *running = gWorkerFlags.running.load();
    if (started) *started = wasStarted;
    if (percent) *percent = wasStarted ? percentTaken() : 0;
    return b;
}

}  // extern "C"
