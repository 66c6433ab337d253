// The built-in images as the driver holds them: size, the long jump at 0,
// the 0xAA fill, and the tables that pick an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "firmware/firmware_images.h"
#include "image_params.h"

namespace fw = veltra::firmware;
using veltra::test::allImages;
using veltra::test::imageParamName;

namespace {

// The EEPROM access image downloads kEepromImageDownloadSize bytes and every other image
// kDownloadSize; the jump bound and the trailing-fill check both go by this.
std::size_t expectedDownloadSize(fw::ImageId id) {
    return id == fw::ImageId::EepromAccess ? fw::kEepromImageDownloadSize : fw::kDownloadSize;
}

class ImageLayout : public ::testing::TestWithParam<fw::ImageId> {};

TEST_P(ImageLayout, LongJumpIntoTheDownloadedPart) {
    const uint8_t* img = fw::image(GetParam());
    ASSERT_EQ(img[0], 0x02) << fw::imageName(GetParam());
    // The jump target is big-endian in bytes 1 and 2, so 0x02 0x02 0x00 jumps to 0x200; the lower
    // bound of 3 keeps it off the three jump bytes themselves.
    const std::size_t target = img[1] * 256u + img[2];
    EXPECT_GE(target, 3u);
    EXPECT_LT(target, expectedDownloadSize(GetParam()));
    // The jump lands on an instruction, not on fill.
    EXPECT_NE(img[target], 0xAA);
}

TEST_P(ImageLayout, NoProgramOutsideTheDownloadedPartOrTheReservedLowBytes) {
    const uint8_t* img = fw::image(GetParam());
    // The program starts at 0x200; below it only the jump, the image tag and,
    // in the no-digital image, the divider byte hold anything.
    for (std::size_t a = fw::kImageTagOffset + 4; a < 0x200; ++a) {
        // The no-digital image's divider byte holds a real value (1 for 24 MHz), not fill, so that
        // one address is skipped.
        if (GetParam() == fw::ImageId::NoDigital && a == fw::kRateDividerOffset) continue;
        ASSERT_EQ(img[a], 0xAA) << fw::imageName(GetParam()) << " at " << a;
    }
    // Everything from the end of this image's download up to kImageSize must be fill, so the
    // EEPROM image's longer download moves where this check starts.
    for (std::size_t a = expectedDownloadSize(GetParam()); a < fw::kImageSize; ++a)
        ASSERT_EQ(img[a], 0xAA) << fw::imageName(GetParam()) << " at " << a;
    EXPECT_EQ(sizeof fw::gImages[0], 8192u);
}

TEST_P(ImageLayout, IdentifiedByItsDownloadedBytes) {
    const fw::ImageId id = GetParam();
    EXPECT_EQ(fw::identifyImage(fw::image(id), fw::kImageSize), id);
}

INSTANTIATE_TEST_SUITE_P(AllImages, ImageLayout, ::testing::ValuesIn(allImages()), imageParamName);

// Only the first kDownloadSize bytes are compared, and emplace returns false on a repeat, so two
// images may differ only beyond that point and still fail.
TEST(Images, EveryImageIsDistinctWithinItsDownload) {
    std::set<std::string> seen;
    for (fw::ImageId id : allImages()) {
        const uint8_t* img = fw::image(id);
        EXPECT_TRUE(seen.emplace(reinterpret_cast<const char*>(img), fw::kDownloadSize).second)
            << fw::imageName(id);
    }
}

TEST(Images, NoDigitalImageIsRecognisedWhateverItsDivider) {
    std::vector<uint8_t> copy(fw::image(fw::ImageId::NoDigital),
                              fw::image(fw::ImageId::NoDigital) + fw::kImageSize);
    EXPECT_EQ(copy[fw::kRateDividerOffset], 1) << "built for 24 MHz";
    // Changing the divider from 1 to 47 must keep the match, while flipping the byte after it must
    // lose it: the divider byte alone is ignored when matching.
    copy[fw::kRateDividerOffset] = 47;
    EXPECT_EQ(fw::identifyImage(copy.data(), fw::kDownloadSize), fw::ImageId::NoDigital);
    copy[fw::kRateDividerOffset + 1] ^= 0xFF;
    EXPECT_EQ(fw::identifyImage(copy.data(), fw::kDownloadSize), std::nullopt);
}

TEST(Images, DownloadSizes) {
    for (fw::ImageId id : allImages())
        EXPECT_EQ(fw::downloadSize(id), expectedDownloadSize(id)) << fw::imageName(id);
}

TEST(Images, EepromImageIsNotTakenForTheImageLoadedBeforeIt) {
    // 8051 memory after a capture image went in over the EEPROM access image:
    // the first half is the capture image, the second still the EEPROM image's.
    std::vector<uint8_t> memory(fw::image(fw::ImageId::EepromAccess),
                                fw::image(fw::ImageId::EepromAccess) + fw::kImageSize);
    // Only the first kDownloadSize bytes are replaced; the bytes after them still hold the EEPROM
    // image, yet the result must be Capture8.
    std::copy_n(fw::image(fw::ImageId::Capture8), fw::kDownloadSize, memory.begin());
    EXPECT_EQ(fw::identifyImage(memory.data(), memory.size()), fw::ImageId::Capture8);
    // Restoring the same prefix must bring back EepromAccess, so the EEPROM image is not
    // recognised by its tail alone.
    std::copy_n(fw::image(fw::ImageId::EepromAccess), fw::kDownloadSize, memory.begin());
    EXPECT_EQ(fw::identifyImage(memory.data(), memory.size()), fw::ImageId::EepromAccess);
}

TEST(Images, UnknownContentIsNotIdentified) {
    std::vector<uint8_t> file(1000, 0x00);
    // A lone 0x02 opcode on zeroed bytes must not match any image.
    file[0] = 0x02;
    EXPECT_EQ(fw::identifyImage(file.data(), file.size()), std::nullopt);
    // A null buffer gives no match even with a nonzero size.
    EXPECT_EQ(fw::identifyImage(nullptr, 4096), std::nullopt);
}

TEST(Images, ClockModeTable) {
    const struct {
        uint32_t mode;
        std::optional<fw::ImageId> image;
    } cases[] = {
        {0, std::nullopt},        {1, fw::ImageId::Clock1}, {2, std::nullopt},
        {3, std::nullopt},        {4, fw::ImageId::Clock4}, {5, fw::ImageId::Clock5},
        {6, fw::ImageId::Clock6}, {7, fw::ImageId::Clock7}, {8, fw::ImageId::Clock8},
        {9, fw::ImageId::Clock9}, {10, std::nullopt},       {0xFFFFFFFFu, std::nullopt},
    };
    // Modes 0, 2, 3, 10 and 0xFFFFFFFF have no image; each of 1 and 4 to 9 maps to the image of
    // the same number.
    for (const auto& c : cases) EXPECT_EQ(fw::clockModeImage(c.mode), c.image) << "mode " << c.mode;
}

TEST(Images, ModeImageNumbers) {
    // Modes 0 and 14 lie just outside the accepted 1 to 13.
    EXPECT_EQ(fw::modeImage(0), std::nullopt);
    EXPECT_EQ(fw::modeImage(1), fw::ImageId::Mode1);
    EXPECT_EQ(fw::modeImage(13), fw::ImageId::Mode13);
    EXPECT_EQ(fw::modeImage(14), std::nullopt);
}

}  // namespace
