// The plug-ins' output file under trouble, through the exports on the
// simulated pod: writes that fail (a full disk, an I/O error, injected
// through the file writer's seam or met on a small tmpfs), the file closed
// and opened again under a running extraction, a FIFO named as the file, and
// a worker that has nothing to decode. Linked with the I2C plug-in: every
// plug-in carries the same skeleton.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "../common/fifo_reader.h"
#include "../common/pod_extraction.h"
#include "VeltraI2C.h"
#include "text/crlf_file.h"
#include "veltra.h"

namespace {

using namespace std::chrono_literals;
using namespace veltra::test;
using Clock = std::chrono::steady_clock;

int32_t startI2C() {
    return StartExtraction(1, 1, 0, 1, 0, 1, 0, 1, 0x10, 0x08);
}

// The writer's seam: the system takes the first gBudget bytes, then every
// write fails with gFault.
std::atomic<std::int64_t> gBudget{0};
std::atomic<int> gFault{0};

ssize_t faultyWrite(int fd, const void* data, std::size_t length) {
    const std::int64_t left = gBudget.load();
    if (left <= 0) {
        errno = gFault.load();
        return -1;
    }
    const ssize_t n =
        ::write(fd, data, std::min<std::size_t>(length, static_cast<std::size_t>(left)));
    if (n > 0) gBudget -= n;
    return n;
}

// A pod that sends no samples.
std::shared_ptr<veltra::sim::SimPod> plugSilentPod(
    const std::shared_ptr<veltra::sim::SimBus>& bus) {
    veltra::sim::PodConfig c;
    c.vendorId = veltra::kPodVendorId;
    c.productId = veltra::kPodProductId;
    c.releaseNumber = veltra::kSimulatedPodRelease;
    c.speed = 1;
    auto pod = bus->plug(c);
    veltra::reloadPodLink(bus);
    return pod;
}

// CPU time of the whole process, in seconds.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class OutputFile : public PodExtraction {
  protected:
    OutputFile() : PodExtraction("i2c") {}
    void TearDown() override {
        PodExtraction::TearDown();
        veltra::text::setWriteCall(nullptr);
    }

    // Polls like the front end until the file reports a failure; `text`
    // collects what the ring handed out. The failure's errno (0: none came).
    static int pollUntilTheFileFails(std::string& text, std::uint64_t& held) {
        const auto deadline = Clock::now() + veltra::test::kPatience;
        while (Clock::now() < deadline) {
            text += drainRing();
            if (const int error = VeltraFileError(&held)) return error;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    // The extraction has ended: no more text reaches the ring.
    static void expectNoMoreText() {
        std::this_thread::sleep_for(300ms);  // the block in hand is finished
        drainRing();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(ExtractionBufferCount(), 0u);
    }

    // A run until the file fails; then the file holds exactly the first
    // `held` bytes of the text (expectedHeld, unless that is -1), the stop
    // and the close say so, and the failure stays on record until the next
    // open. Call under ASSERT_NO_FATAL_FAILURE.
    void expectFailedRun(int fault, std::int64_t expectedHeld, std::uint64_t& held) {
        ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
        ASSERT_EQ(startI2C(), 1);
        std::string text;
        ASSERT_EQ(pollUntilTheFileFails(text, held), fault);
        if (expectedHeld >= 0) {
            EXPECT_EQ(held, static_cast<std::uint64_t>(expectedHeld));
        }
        expectNoMoreText();
        ExtractBufferOverflow();  // a slow (sanitised) build may lose blocks
        EXPECT_EQ(StopExtraction(), 1);
        text += drainRing();
        EXPECT_EQ(CloseVeltraFile(), 0);
        std::uint64_t heldAfter = 0;
        EXPECT_EQ(VeltraFileError(&heldAfter), fault);
        EXPECT_EQ(heldAfter, held);

        const std::string file = readFile(path_);
        EXPECT_EQ(file.size(), held);
        EXPECT_EQ(file, crlf(text).substr(0, held));

        veltra::text::setWriteCall(nullptr);
        ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
        EXPECT_EQ(VeltraFileError(nullptr), 0);
        EXPECT_EQ(CloseVeltraFile(), 1);
    }
};

struct FaultCase {
    const char* name;
    int fault;
    std::int64_t budget;  // bytes the system takes before the fault
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputFileFault : public OutputFile, public ::testing::WithParamInterface<FaultCase> {};

// The first failed write ends the extraction at once: the failure is told
// while the run goes on (before the mend the worker went on decoding and the
// caller learnt nothing), the file keeps what the system took, no more text
// comes, and CloseVeltraFile returns 0.
TEST_P(OutputFileFault, TheFirstFailureEndsTheRunAndKeepsWhatWasWritten) {
    const FaultCase& c = GetParam();
    gBudget = c.budget;
    gFault = c.fault;
    veltra::text::setWriteCall(faultyWrite);
    std::uint64_t held = 0;
    ASSERT_NO_FATAL_FAILURE(expectFailedRun(c.fault, c.budget, held));
    // The failure ended that run, not the plug-in: the next run decodes.
    ASSERT_EQ(startI2C(), 1);
    EXPECT_TRUE(textArrives());
    EXPECT_EQ(StopExtraction(), 1);
}

// A failure of the last flush, at the close, is told too.
TEST_P(OutputFileFault, AFailureAtTheCloseIsReported) {
    const FaultCase& c = GetParam();
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    const std::string text(static_cast<std::size_t>(c.budget) + 100, 'x');
    EXPECT_EQ(WriteDataToVeltraFile(text.data(), static_cast<std::uint32_t>(text.size())),
              static_cast<int32_t>(text.size()));  // still in the buffer
    gBudget = c.budget;
    gFault = c.fault;
    veltra::text::setWriteCall(faultyWrite);
    EXPECT_EQ(CloseVeltraFile(), 0);
    std::uint64_t held = 1;
    EXPECT_EQ(VeltraFileError(&held), c.fault);
    EXPECT_EQ(held, static_cast<std::uint64_t>(c.budget));
    EXPECT_EQ(readFile(path_), text.substr(0, held));
    EXPECT_EQ(CloseVeltraFile(), 0);  // no file open any more
}

INSTANTIATE_TEST_SUITE_P(Faults, OutputFileFault,
                         ::testing::Values(FaultCase{"NoSpaceAtOnce", ENOSPC, 0},
                                           FaultCase{"NoSpaceAfter5000", ENOSPC, 5000},
                                           FaultCase{"IoErrorAtOnce", EIO, 0},
                                           FaultCase{"IoErrorAfter5000", EIO, 5000}),
                         [](const auto& param) { return std::string(param.param.name); });

// A real full disk: a tmpfs of 64 KiB (where this process may mount one).
TEST_F(OutputFile, AFullTmpfsEndsTheRunAndKeepsWhatItHolds) {
    const std::string folder =
        ::testing::TempDir() + "veltra_small_fs_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        std::filesystem::remove(folder);
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    path_ = folder + "/capture.csv";
    std::uint64_t held = 0;
    EXPECT_NO_FATAL_FAILURE(expectFailedRun(ENOSPC, -1, held));
    EXPECT_GT(held, 32'000u);  // the file system's room, less its own keeping
    std::filesystem::remove(path_);
    ::umount2(folder.c_str(), MNT_DETACH);
    std::filesystem::remove(folder);
}

// The file closed and opened again while the worker writes, from the
// caller's thread and from a second one: every write lands in the file open
// at that moment or in none (before the mend the worker wrote through the
// closed file). Each file holds a piece of the text as the ring gave it.
TEST_F(OutputFile, CloseAndOpenUnderARunningExtraction) {
    const std::string paths[2] = {path_ + ".a", path_ + ".b"};
    for (bool secondThread : {false, true}) {
        SCOPED_TRACE(secondThread ? "two threads" : "one thread");
        ASSERT_EQ(OpenVeltraFile(paths[0].c_str()), 1);
        ASSERT_EQ(startI2C(), 1);
        std::string text;
        auto reopen = [&] {
            for (int i = 0; i < 40; ++i) {
                CloseVeltraFile();
                OpenVeltraFile(paths[i % 2].c_str());
                std::this_thread::sleep_for(5ms);
            }
        };
        if (secondThread) {
            std::atomic<bool> done{false};
            std::thread other([&] {
                reopen();
                done = true;
            });
            while (!done) {
                text += drainRing();
                std::this_thread::sleep_for(2ms);
            }
            other.join();
        } else {
            for (int round = 0; round < 3; ++round) {
                reopen();
                text += drainRing();
            }
        }
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(StopExtraction(), 1);
        text += drainRing();
        EXPECT_EQ(CloseVeltraFile(), 1);
        EXPECT_EQ(VeltraFileError(nullptr), 0);
        ExtractBufferOverflow();
        ASSERT_GT(text.size(), 0u);
        for (const std::string& p : paths) {
            const std::string file = lfText(readFile(p));
            EXPECT_NE(text.find(file), std::string::npos) << p;
        }
    }
    for (const std::string& p : paths) std::remove(p.c_str());
}

// A FIFO named as the output file is refused at once, with a reader on it or
// without (before the mend the open waited for a reader for ever), and is
// not opened for writing: its reader's stream goes on (before the mend the
// open and close of the refusal ended it). Run in a process of its own that
// an alarm ends should the open hang.
TEST_F(OutputFile, AFifoIsRefusedWithoutWaiting) {
    const std::string fifo = path_ + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(10);
            if (OpenVeltraFile(fifo.c_str()) != 0) std::_Exit(1);
            const FifoReader reader(fifo);
            if (!reader.isOpen() || OpenVeltraFile(fifo.c_str()) != 0) std::_Exit(2);
            if (reader.streamEnded()) std::_Exit(4);
            std::_Exit(CloseVeltraFile() == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    std::remove(fifo.c_str());
}

// A worker with nothing to decode sleeps: with a pod that sends nothing, and
// with the stream stopped under the worker, the whole process takes under
// 0.05 s of CPU a second (before the mend the worker woke every 100 us at
// real-time priority and took 0.13-0.27 s).
TEST_F(OutputFile, AWorkerWithNoDataTakesNoProcessorTime) {
    struct Case {
        const char* name;
        const char* stimulus;
        bool stopStream;
    };
    for (const Case& c :
         {Case{"silent pod", nullptr, false}, Case{"stream stopped", "i2c", true}}) {
        SCOPED_TRACE(c.name);
        bus_ = std::make_shared<veltra::sim::SimBus>();
        pod_ = c.stimulus ? plugStimulusPod(bus_, c.stimulus) : plugSilentPod(bus_);
        ASSERT_EQ(startI2C(), 1);
        if (c.stopStream) {
            ASSERT_TRUE(textArrives());
            StopStream();
        }
        std::this_thread::sleep_for(300ms);  // the blocks in the ring are decoded
        const double cpu0 = processCpuSeconds();
        std::this_thread::sleep_for(1s);
        const double used = processCpuSeconds() - cpu0;
        EXPECT_LT(used, 0.05);
        EXPECT_EQ(StopExtraction(), 1);
        drainRing();
        ExtractBufferOverflow();
        unplugPod();
    }
}

}  // namespace
