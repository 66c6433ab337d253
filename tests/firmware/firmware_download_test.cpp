// Loading images and files into a simulated pod, EEPROM access, SetMode and
// the hello wait; and the simulated pod running what was loaded. Built once
// on the simulated bus and once through libusb with the pod behind umockdev:
// every control transfer of a download goes through either backend.
#include "firmware/firmware_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver_pod_bus.h"
#include "image_params.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/generator_behaviour.h"
#include "sim/pod/image_behaviours.h"
#include "stream/worker_flags.h"
#include "veltra.h"

namespace {

using namespace veltra;
namespace fw = veltra::firmware;
using sim::Fault;
using sim::SimPod;

// The setup value of the loader writes that hold (data 1) and release (data 0) the CPU, as opposed
// to block writes, whose value is the block address.
constexpr uint16_t kCpuControl = 0xE600;

// Pod bytes 0, 1, 2, ...: something to stream once an image starts sampling.
class CountingStimulus : public sim::Stimulus {
  public:
    void read(std::uint8_t* dst, std::size_t n) override {
        // The byte counter wraps from 255 back to 0 because it is a uint8_t.
        for (std::size_t i = 0; i < n; ++i) dst[i] = next_++;
    }

  private:
    std::uint8_t next_ = 0;
};

class Firmware : public ::testing::Test {
  protected:
    void SetUp() override {
        // The whole fixture is skipped when the pod backend for this build is not available.
        if (auto why = test::testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
        sim::PodConfig c = test::driverPodConfig(0);
        // Records the channel count that the pod asks the stimulus for, so tests can check an
        // image sampled 8 or 16 channels.
        c.samples = [this](const sim::StimulusParams& p) {
            stimulusChannels = p.channels;
            return std::make_unique<CountingStimulus>();
        };
        pod = pods.plug(c);
        ASSERT_EQ(OpenKQPod(0), 1);
        // As the starts do before they load their images: EP1 IN is there.
        ASSERT_TRUE(USBDeviceDigital->selectAltSetting(1));
        // The logs start empty after opening and selecting the alt setting, so tests see only
        // their own transfers and can expect an empty log.
        pod->clearRecords();
        // A directory per process and test name keeps parallel runs and tests from sharing files.
        dir = std::filesystem::temp_directory_path() /
              ("veltra_fw_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The divider is written into the built-in image and stays there, so it is set back to 1
        // for later tests.
        fw::setNoDigitalRateDivider(1);
        pods.release();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = dir / name;
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // The 0xA0 block writes of the control log (the CPU control writes left out).
    std::vector<sim::ControlRecord> blockWrites() const {
        std::vector<sim::ControlRecord> blocks;
        for (const auto& r : pod->controlLog())
            if (r.setup.request == fw::kLoaderRequest && r.setup.value != kCpuControl)
                blocks.push_back(r);
        return blocks;
    }
    std::vector<uint8_t> cpuControlWrites() const {
        std::vector<uint8_t> v;
        for (const auto& r : pod->controlLog())
            if (r.setup.request == fw::kLoaderRequest && r.setup.value == kCpuControl && r.ok)
                v.push_back(r.data.at(0));
        return v;
    }
    // Which built-in image the pod runs, if any.
    std::optional<fw::ImageId> running() const {
        std::optional<fw::ImageId> id;
        // Any behaviour that is not an ImageBehaviour, or none, leaves the result empty.
        pod->withBehaviour([&](sim::PodBehaviour* b) {
            if (auto* ib = dynamic_cast<sim::ImageBehaviour*>(b)) id = ib->image();
        });
        return id;
    }

    test::DriverPodBus pods;
    std::shared_ptr<SimPod> pod;
    std::filesystem::path dir;
    // Zero until an image starts sampling and asks for a stimulus.
    unsigned stimulusChannels = 0;
};

// ---- DownloadImage ----------------------------------------------------------

struct BlockCase {
    fw::ImageId image;
    // Expected count of 512-byte block writes for the image.
    std::size_t blocks;
};

class DownloadImageBlocks : public Firmware, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(DownloadImageBlocks, HoldsSendsTheBlocksReleasesAndThePodRunsIt) {
    const BlockCase& c = GetParam();
    EXPECT_EQ(DownloadImage(USBDeviceDigital, fw::image(c.image)), 1);
    const auto blocks = blockWrites();
    ASSERT_EQ(blocks.size(), c.blocks);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Block i goes to address i × 512 and carries the image bytes at the same offset.
        EXPECT_EQ(blocks[i].setup.value, i * 512) << "block " << i;
        EXPECT_EQ(blocks[i].setup.index, 0);
        EXPECT_EQ(blocks[i].setup.direction, 0);
        EXPECT_EQ(blocks[i].setup.requestType, 2);
        ASSERT_EQ(blocks[i].data.size(), 512u);
        EXPECT_TRUE(
            std::equal(blocks[i].data.begin(), blocks[i].data.end(), fw::image(c.image) + i * 512));
    }
    const auto log = pod->controlLog();
    // The first and last transfers are the CPU writes, so every block is sent while the CPU is
    // held.
    EXPECT_EQ(log.front().setup.value, kCpuControl);
    EXPECT_EQ(log.back().setup.value, kCpuControl);
    EXPECT_EQ(cpuControlWrites(), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(running(), c.image);
    EXPECT_TRUE(fw::helloWait()) << fw::imageName(c.image);
}

// The EEPROM access image is sent as 16 blocks (8192 bytes), the others as 8 (4096 bytes).
INSTANTIATE_TEST_SUITE_P(Images, DownloadImageBlocks,
                         ::testing::Values(BlockCase{fw::ImageId::Capture8, 8},
                                           BlockCase{fw::ImageId::Generator16, 8},
                                           BlockCase{fw::ImageId::Mode13, 8},
                                           BlockCase{fw::ImageId::EepromAccess, 16}));

class EveryImage : public Firmware, public ::testing::WithParamInterface<fw::ImageId> {};

TEST_P(EveryImage, RunsInTheSimulatedPodAndSaysHello) {
    const fw::ImageId id = GetParam();
    ASSERT_EQ(DownloadImage(USBDeviceDigital, fw::image(id)), 1);
    EXPECT_EQ(running(), id);
    EXPECT_TRUE(fw::helloWait()) << fw::imageName(id);
}

// Runs once for each image in allImages, named by imageParamName.
INSTANTIATE_TEST_SUITE_P(Images, EveryImage, ::testing::ValuesIn(veltra::test::allImages()),
                         veltra::test::imageParamName);

// The copy holds the same bytes as the built-in EEPROM image but at another address, and only 8
// blocks are sent.
TEST_F(Firmware, CallersCopyOfTheEepromImageSendsHalf) {
    std::vector<uint8_t> copy(fw::image(fw::ImageId::EepromAccess),
                              fw::image(fw::ImageId::EepromAccess) + fw::kImageSize);
    EXPECT_EQ(DownloadImage(USBDeviceDigital, copy.data()), 1);
    EXPECT_EQ(blockWrites().size(), 8u);
}

TEST_F(Firmware, FailingResetWriteSendsNoBlock) {
    // Fails the first loader transfer, which is the hold write.
    pod->injectFault(Fault::failControl(fw::kLoaderRequest));
    EXPECT_EQ(DownloadImage(USBDeviceDigital, fw::image(fw::ImageId::Capture8)), 0);
    EXPECT_EQ(blockWrites().size(), 0u);
    EXPECT_EQ(LastControlStatus, 0u);

    pod->injectFault(Fault::failControl(fw::kLoaderRequest));
    // Reset8051 gives 4 on a failed transfer and 1 on success; the second call succeeds because
    // the fault was used up by the first.
    EXPECT_EQ(Reset8051(USBDeviceDigital, 1), 4);
    EXPECT_EQ(Reset8051(USBDeviceDigital, 1), 1);

    const std::string path = writeFile("image.bin", std::vector<uint8_t>(600, 0x11));
    pod->injectFault(Fault::failControl(fw::kLoaderRequest));
    // Even with a readable file, a failed hold means no block goes out.
    EXPECT_EQ(DownloadFirmware(USBDeviceDigital, path.c_str()), 0);
    EXPECT_EQ(blockWrites().size(), 0u);
}

TEST_F(Firmware, OnlyAFailedLastBlockFailsTheDownload) {
    // The hold write, then blocks: skip 8 lets the hold and 7 blocks through.
    pod->injectFault(Fault::failControl(fw::kLoaderRequest, 8));
    EXPECT_EQ(DownloadImage(USBDeviceDigital, fw::image(fw::ImageId::Capture8)), 0);
    EXPECT_TRUE(pod->cpuHeld());
    EXPECT_EQ(cpuControlWrites(), (std::vector<uint8_t>{1}));

    pod->clearRecords();
    // Here the third block fails, yet the download still returns 1 and the CPU is released.
    pod->injectFault(Fault::failControl(fw::kLoaderRequest, 3));
    EXPECT_EQ(DownloadImage(USBDeviceDigital, fw::image(fw::ImageId::Capture8)), 1);
    EXPECT_FALSE(pod->cpuHeld());
}

TEST_F(Firmware, NoPodObjectFailsCleanly) {
    // Null device or image returns 0, Reset8051 on a null device returns 4, and DownloadFile on a
    // null device returns 0.
    EXPECT_EQ(DownloadImage(nullptr, fw::image(fw::ImageId::Capture8)), 0);
    EXPECT_EQ(DownloadImage(USBDeviceDigital, nullptr), 0);
    EXPECT_EQ(Reset8051(nullptr, 1), 4);
    EXPECT_EQ(DownloadFile(nullptr, "/nonexistent"), 0);
}

// ---- DownloadFile and DownloadFirmware -------------------------------------

struct FileCase {
    std::size_t fileBytes;
    std::size_t blocks;
};

class DownloadFileBlocks : public Firmware, public ::testing::WithParamInterface<FileCase> {};

// Blocks are min(size, 4096) bytes rounded up to 512: 1000 bytes give 2 blocks with 24 zero bytes
// of padding, and 5000 bytes stop at 4096 in 8 blocks.
TEST_P(DownloadFileBlocks, SendsWholeBlocksOfAtMost4096Bytes) {
    std::vector<uint8_t> bytes(GetParam().fileBytes);
    // Bytes vary with position, so a shifted or reordered block shows in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string path = writeFile("f.bin", bytes);
    EXPECT_EQ(DownloadFile(USBDeviceDigital, path.c_str()), 1);
    const auto blocks = blockWrites();
    ASSERT_EQ(blocks.size(), GetParam().blocks);
    EXPECT_TRUE(cpuControlWrites().empty()) << "DownloadFile leaves the reset register alone";
    std::vector<uint8_t> sent;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].setup.value, i * 512);
        ASSERT_EQ(blocks[i].data.size(), 512u);
        sent.insert(sent.end(), blocks[i].data.begin(), blocks[i].data.end());
    }
    const std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), sent.begin()));
    // Bytes after the file's data in the last block must be zero.
    for (std::size_t i = n; i < sent.size(); ++i) ASSERT_EQ(sent[i], 0) << "padding at " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, DownloadFileBlocks,
                         ::testing::Values(FileCase{1, 1}, FileCase{512, 1}, FileCase{513, 2},
                                           FileCase{1000, 2}, FileCase{4096, 8},
                                           FileCase{5000, 8}));

// Missing file, null path, directory and empty file all return 0 with no control transfer at all.
TEST_F(Firmware, FileThatCannotBeReadSendsNothing) {
    EXPECT_EQ(DownloadFile(USBDeviceDigital, (dir / "missing.bin").string().c_str()), 0);
    EXPECT_EQ(DownloadFile(USBDeviceDigital, nullptr), 0);
    EXPECT_EQ(DownloadFile(USBDeviceDigital, dir.string().c_str()), 0) << "a folder";
    const std::string empty = writeFile("empty.bin", {});
    EXPECT_EQ(DownloadFile(USBDeviceDigital, empty.c_str()), 0);
    EXPECT_TRUE(pod->controlLog().empty());
}

TEST_F(Firmware, DownloadFirmwareOfABuiltInImageStartsIt) {
    const uint8_t* img = fw::image(fw::ImageId::Capture16);
    // Only kDownloadSize bytes of the built-in image go into the file, yet the pod runs Capture16
    // after the download.
    const std::string path =
        writeFile("capture16.bin", std::vector<uint8_t>(img, img + fw::kDownloadSize));
    EXPECT_EQ(DownloadFirmwareDigital(path.c_str()), 1);
    EXPECT_EQ(cpuControlWrites(), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(running(), fw::ImageId::Capture16);
    EXPECT_TRUE(fw::helloWait());
}

TEST_F(Firmware, FailedFileLeavesThe8051Held) {
    // The hold is sent before the file is read, so a missing file leaves the CPU held with no
    // release.
    EXPECT_EQ(DownloadFirmware(USBDeviceDigital, (dir / "missing.bin").string().c_str()), 0);
    EXPECT_TRUE(pod->cpuHeld());
    EXPECT_EQ(cpuControlWrites(), (std::vector<uint8_t>{1}));
}

TEST_F(Firmware, UnknownProgramRunsNothingAndTheHelloWaitGivesUp) {
    // Bytes that match no built-in image load and the CPU is released, but no behaviour runs, so
    // no hello ever comes.
    const std::string path = writeFile("own.bin", std::vector<uint8_t>(1000, 0x02));
    EXPECT_EQ(DownloadFirmwareDigital(path.c_str()), 1);
    EXPECT_FALSE(pod->cpuHeld());
    EXPECT_EQ(running(), std::nullopt);
    usb::Endpoint* ep = USBDeviceDigital->endpoint(0x81);
    ASSERT_NE(ep, nullptr);
    // The endpoint's time-out is set far above the hello limit, so the measured time shows that
    // helloWait stops by its own limit.
    ep->setTimeout(10000);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(fw::helloWait());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    // 50 ms below the limit allows for timer coarseness.
    EXPECT_GE(ms.count(), static_cast<long>(fw::kHelloWaitLimitMs) - 50);
    // Well short of the endpoint's own 10 s, with room for a busy machine.
    EXPECT_LT(ms.count(), static_cast<long>(fw::kHelloWaitLimitMs) + 5000);
    EXPECT_EQ(ep->timeout(), 10000u) << "the endpoint's own time-out comes back";
}

// ---- The no-digital image's divider ----------------------------------------

TEST_F(Firmware, NoDigitalDividerIsKeptInTheImageAndRunsThePod) {
    // The divider is stored in the built-in image itself at kRateDividerOffset, so the first block
    // carries it.
    fw::setNoDigitalRateDivider(5);
    ASSERT_EQ(DownloadImage(USBDeviceDigital, fw::image(fw::ImageId::NoDigital)), 1);
    EXPECT_EQ(blockWrites().at(0).data.at(fw::kRateDividerOffset), 5);
    EXPECT_EQ(running(), fw::ImageId::NoDigital);
    // This image samples at once after download, at 8e6 with this divider.
    EXPECT_TRUE(pod->sampling()) << "runs without a GO";
    EXPECT_DOUBLE_EQ(pod->sampleRate(), 8e6);
    // A later download of another image leaves the byte as it is.
    ASSERT_EQ(DownloadImage(USBDeviceDigital, fw::image(fw::ImageId::Capture8)), 1);
    // The byte is still 5 after another image was loaded, which is why TearDown sets it back.
    EXPECT_EQ(fw::image(fw::ImageId::NoDigital)[fw::kRateDividerOffset], 5);
}

// ---- SetMode -----------------------------------------------------------------

struct ModeCase {
    // Flags passed to SetMode.
    int32_t flags;
    // The expected image, or none when the flags choose no image.
    std::optional<fw::ImageId> image;
};

class SetModeTable : public Firmware, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SetModeTable, LoadsTheImageOfTheFlagsAndGetsItsHello) {
    const ModeCase& c = GetParam();
    EXPECT_EQ(fw::modeImageForFlags(c.flags), c.image);
    // Starts on alt setting 0 to check that SetMode selects alt setting 1 whether or not an image
    // is loaded.
    ASSERT_TRUE(USBDeviceDigital->selectAltSetting(0));
    // A nonzero preset, so the clearing to 0 shows.
    LastSignalAddress = 0x1234;
    const int32_t result = SetMode(c.flags);
    EXPECT_EQ(pod->altSetting(), 1);
    EXPECT_EQ(LastSignalAddress, 0u);
    if (c.image) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(running(), c.image);
        // A mode image goes out as the usual 8 blocks.
        EXPECT_EQ(blockWrites().size(), 8u);
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(pod->controlLog().empty()) << "nothing is downloaded";
    }
    // The endpoint time-out is set to kModeHelloTimeoutMs in both outcomes.
    EXPECT_EQ(USBDeviceDigital->endpoint(0x81)->timeout(), fw::kModeHelloTimeoutMs);
}

// Going by these cases, with bit 0 set, bits 2 to 4 pick Mode1 to Mode5 when bit 1 is set (0x03 to
// 0x13) and Mode6 to Mode10 when it is clear, values above 4 give none, and bit 7 is ignored; with
// bit 0 clear, bit 7 gives Mode11, else bit 1 gives Mode12 and its absence Mode13.
INSTANTIATE_TEST_SUITE_P(
    Flags, SetModeTable,
    ::testing::Values(ModeCase{0x03, fw::ImageId::Mode1}, ModeCase{0x07, fw::ImageId::Mode2},
                      ModeCase{0x0B, fw::ImageId::Mode3}, ModeCase{0x0F, fw::ImageId::Mode4},
                      ModeCase{0x13, fw::ImageId::Mode5}, ModeCase{0x93, fw::ImageId::Mode5},
                      ModeCase{0x01, fw::ImageId::Mode6}, ModeCase{0x05, fw::ImageId::Mode7},
                      ModeCase{0x09, fw::ImageId::Mode8}, ModeCase{0x0D, fw::ImageId::Mode9},
                      ModeCase{0x11, fw::ImageId::Mode10}, ModeCase{0x81, fw::ImageId::Mode6},
                      ModeCase{0x15, std::nullopt}, ModeCase{0x1B, std::nullopt},
                      ModeCase{0x1F, std::nullopt}, ModeCase{0x80, fw::ImageId::Mode11},
                      ModeCase{0x82, fw::ImageId::Mode11}, ModeCase{0x9C, fw::ImageId::Mode11},
                      ModeCase{0x02, fw::ImageId::Mode12}, ModeCase{0x1E, fw::ImageId::Mode12},
                      ModeCase{0x00, fw::ImageId::Mode13}, ModeCase{0x1C, fw::ImageId::Mode13}));

TEST_F(Firmware, SetModeWithoutAnImageStillMakesTwoReads) {
    // Three status packets are queued; one left over afterwards proves that two reads were made
    // and no more.
    pod->pushStatus({0x00});
    pod->pushStatus({0x00});
    pod->pushStatus({0x55});
    EXPECT_EQ(SetMode(0x15), 0);
    EXPECT_EQ(pod->pendingStatusPackets(), 1u) << "exactly two reads";
}

TEST_F(Firmware, SetModeWhoseImageDoesNotAnswerFails) {
    // Fails the next two reads of endpoint 0x81, so the hello never arrives.
    Fault f = Fault::fail(0x81);
    f.count = 2;
    pod->injectFault(f);
    EXPECT_EQ(SetMode(0x03), 0);
}

// ---- EEPROM ------------------------------------------------------------------

TEST_F(Firmware, EepromWriteAndReadGoThroughTheAccessImage) {
    uint8_t data[4] = {0x10, 0x20, 0x30, 0x40};
    // WriteEEPROM returns 0 on success; the pod's EEPROM then holds the four bytes at address 96.
    EXPECT_EQ(WriteEEPROM(96, 4, data), 0);
    EXPECT_EQ(running(), fw::ImageId::EepromAccess);
    uint8_t back[4] = {};
    pod->readEeprom(96, back, 4);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(data, data + 4));

    const uint8_t calibration[4] = {0x00, 0x00, 0x14, 0x00};
    pod->writeEeprom(104, calibration, 4);
    uint8_t read[4] = {};
    EXPECT_EQ(ReadEEPROM(104, 4, read), 0);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4),
              std::vector<uint8_t>(calibration, calibration + 4));

    const auto log = pod->controlLog();
    const auto& last = log.back();
    EXPECT_EQ(last.setup.request, fw::kEepromRequest);
    // The read is one IN request on the EEPROM request with the address as value and index 0.
    EXPECT_EQ(last.setup.value, 104);
    EXPECT_EQ(last.setup.index, 0);
    EXPECT_EQ(last.setup.direction, 1);
    // Each EEPROM call reloads the 16-block access image: two calls give 32 block writes.
    EXPECT_EQ(blockWrites().size(), 32u) << "each call loads all 8,192 bytes again";
}

TEST_F(Firmware, EepromFailuresAreNotReported) {
    uint8_t read[4] = {1, 2, 3, 4};
    pod->injectFault(Fault::failControl(fw::kEepromRequest));
    // The failed request is not reported: the return is 0 as on success, and the caller's buffer
    // is left as it was.
    EXPECT_EQ(ReadEEPROM(0, 4, read), 0);
    EXPECT_EQ(LastControlStatus, 0u);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(Firmware, VendorRequestsCarryValueIndexAndLength) {
    ASSERT_EQ(DownloadImage(USBDeviceDigital, fw::image(fw::ImageId::EepromAccess)), 1);
    pod->clearRecords();
    uint8_t data[3] = {7, 8, 9};
    // Value 0x12345 and index 0x10000 are cut to their low 16 bits, 0x2345 and 0, and the data
    // land in the EEPROM at 0x2345.
    EXPECT_EQ(VendorControlOut(USBDeviceDigital, 0x12345, 0x10000, 3, data), 1);
    const auto rec = pod->controlLog().back();
    EXPECT_EQ(rec.setup.value, 0x2345);
    EXPECT_EQ(rec.setup.index, 0);
    EXPECT_EQ(rec.data, (std::vector<uint8_t>{7, 8, 9}));
    uint8_t back[3] = {};
    pod->readEeprom(0x2345, back, 3);
    EXPECT_EQ(back[2], 9);

    // A length that the setup stage cannot carry, or no buffer: refused.
    std::vector<uint8_t> big(0x10000);
    // 0x10000 does not fit the 16-bit length field, so the call returns 4 without a transfer, as
    // the zero status shows.
    EXPECT_EQ(VendorControlIn(USBDeviceDigital, 0, 0, 0x10000, big.data()), 4);
    EXPECT_EQ(LastControlStatus, 0u);
    EXPECT_EQ(VendorControlOut(USBDeviceDigital, 0, 0, 4, nullptr), 4);
}

// ---- The simulated pod runs the images -------------------------------------

TEST_F(Firmware, CaptureImageAnswersHelloGoStatusAndStop) {
    ASSERT_EQ(DownloadImage(USBDeviceDigital, fw::image(fw::ImageId::Capture8)), 1);
    // Cleared first so the hello wait is seen setting it to 1.
    gWorkerFlags.running.store(0);
    ASSERT_TRUE(fw::helloWait());
    EXPECT_EQ(gWorkerFlags.running.load(), 1) << "SingleCaptureStatus sets the running flag";
    EXPECT_FALSE(pod->sampling());
    uint8_t go[2] = {0x01, 0x05};
    // The GO record starts sampling; here 8 channels at 8e6.
    ASSERT_EQ(BulkOut(1, 2, go), 1);
    EXPECT_TRUE(pod->sampling());
    EXPECT_DOUBLE_EQ(pod->sampleRate(), 8e6);
    EXPECT_EQ(stimulusChannels, 8u);
    // Status, then the gap count.
    EXPECT_EQ(SingleCaptureStatus(), 0x01);
    EXPECT_EQ(SingleCaptureStatus(), 0x00);
    pod->withBehaviour(
        [](sim::PodBehaviour* b) { dynamic_cast<sim::ImageBehaviour&>(*b).setGapCount(3); });
    // After setting three gaps, both the next status byte and the gap count read 3.
    EXPECT_EQ(SingleCaptureStatus(), 0x03);
    EXPECT_EQ(SingleCaptureStatus(), 3);
    uint8_t stop[2] = {0x00, 0x01};
    ASSERT_EQ(BulkOut(1, 2, stop), 1);
    EXPECT_FALSE(pod->sampling());
    // Once stopped, the status reads 0x02.
    EXPECT_EQ(SingleCaptureStatus(), 0x02);
}

TEST_F(Firmware, SixteenChannelImageStreamsTwoBytesASample) {
    ASSERT_EQ(DownloadImage(USBDeviceDigital, fw::image(fw::ImageId::Capture16)), 1);
    ASSERT_TRUE(fw::helloWait());
    uint8_t go[2] = {0x01, 0x01};
    ASSERT_EQ(BulkOut(1, 2, go), 1);
    // The 16-channel image samples at 24e6 with 16 channels.
    EXPECT_DOUBLE_EQ(pod->sampleRate(), 24e6);
    EXPECT_EQ(stimulusChannels, 16u);
    uint8_t buf[8] = {};
    ASSERT_EQ(BulkIn(USBDeviceDigital, 6, sizeof buf, buf), 1);
    // The counting stimulus starts at 0, so byte 7 of the first 8 bytes read is 7.
    EXPECT_EQ(buf[7], 7);
}

TEST_F(Firmware, ClockModeImagesStartAndStop) {
    // One image after another on the same pod, each found by clockModeImage from its mode number.
    for (uint32_t mode : {1u, 4u, 5u, 6u, 7u, 8u, 9u}) {
        const auto id = fw::clockModeImage(mode);
        ASSERT_TRUE(id);
        ASSERT_EQ(DownloadImage(USBDeviceDigital, fw::image(*id)), 1) << "mode " << mode;
        ASSERT_TRUE(fw::helloWait()) << "mode " << mode;
        uint8_t go[2] = {0x01, 0x01};
        BulkOut(1, 2, go);
        EXPECT_TRUE(pod->sampling()) << "mode " << mode;
        uint8_t stop[2] = {0x00, 0x01};
        BulkOut(1, 2, stop);
        EXPECT_FALSE(pod->sampling()) << "mode " << mode;
    }
}

TEST_F(Firmware, GeneratorImageTakesTheStartRecord) {
    ASSERT_EQ(DownloadImage(USBDeviceDigital, fw::image(fw::ImageId::Generator8)), 1);
    ASSERT_TRUE(fw::helloWait());
    // A command byte 0x01 followed by a 32-byte record with values 1 to 32.
    std::vector<uint8_t> cmd(33);
    cmd[0] = 0x01;
    for (int i = 1; i < 33; ++i) cmd[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(BulkOut(1, 33, cmd.data()), 1);
    pod->withBehaviour([&](sim::PodBehaviour* b) {
        auto& g = dynamic_cast<sim::GeneratorBehaviour&>(*b);
        EXPECT_EQ(g.starts(), 1);
        // The generator counts one start and keeps the 32 record bytes exactly as sent.
        EXPECT_TRUE(std::equal(g.record().begin(), g.record().end(), cmd.begin() + 1));
    });
    EXPECT_EQ(SingleCaptureStatus(), 0x01);
}

TEST_F(Firmware, SingleCaptureStatusOfAFailedReadIsNotTheHelloByte) {
    pod->pushStatus({0x55});
    // The status read fails after 0x55 has been queued.
    pod->injectFault(Fault::fail(0x81));
    EXPECT_EQ(SingleCaptureStatus(), 0);
    // The failed read returned 0 and did not use up the queued 0x55, which the next read returns.
    EXPECT_EQ(SingleCaptureStatus(), 0x55);
}

}  // namespace
