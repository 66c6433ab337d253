// Every reader of the caller's files on what no user file should be: an
// endless device (/dev/zero), a folder (which opens but cannot be read), a
// 2 GB sparse file (huge, its holes reading as zeros) and a regular file
// whose reading fails (/proc/self/mem, whose offset 0 is never mapped).
// Each reader answers at once with 0, or with the result its contract gives
// the zeros of the sparse file, leaves the state it keeps alone when it
// refuses, and grows the process by no more than a few megabytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "settings_args.h"
#include "veltra.h"

namespace {

namespace fs = std::filesystem;
using veltra::gCapture;
using veltra::testing::Form;
using veltra::testing::Settings;

enum class Hostile { DevZero, Folder, Sparse2G, Unreadable };

const char* hostileName(Hostile h) {
    switch (h) {
        case Hostile::DevZero:
            return "DevZero";
        case Hostile::Folder:
            return "Folder";
        case Hostile::Sparse2G:
            return "Sparse2G";
        case Hostile::Unreadable:
            return "Unreadable";
    }
    return "?";
}

constexpr std::uint32_t kWords = 64;
constexpr std::uint32_t kPattern = 0xA5A5A5A5;

// Peak resident size of the process in KiB.
long peakKib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

class HostileFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = gCapture;
        buffer_.assign(kWords, kPattern);
        second_.assign(kWords, kPattern);
        gCapture.sampleBuffer = buffer_.data();
        gCapture.secondBuffer = second_.data();
        gCapture.bigBufferLength = kWords;
        gCapture.captureLength = kWords;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::path(::testing::TempDir()) /
               ("veltra_hostile_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        gCapture = saved_;
        fs::remove_all(dir_);
    }

    // Makes `path` the hostile input: a link to a device or file, a folder,
    // or a sparse file of 2 GiB (no data is written).
    void make(Hostile h, const fs::path& path) const {
        switch (h) {
            case Hostile::DevZero:
                fs::create_symlink("/dev/zero", path);
                break;
            case Hostile::Unreadable:
                fs::create_symlink("/proc/self/mem", path);
                break;
            case Hostile::Folder:
                fs::create_directory(path);
                break;
            case Hostile::Sparse2G: {
                std::FILE* f = std::fopen(path.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(::ftruncate(::fileno(f), off_t{1} << 31), 0);
                std::fclose(f);
                break;
            }
        }
    }

    fs::path dir_;
    std::vector<std::uint32_t> buffer_, second_;
    veltra::CaptureState saved_{};
};

struct ReaderCase {
    const char* name;
    // Calls the reader with the hostile input at `path` (in `dir`); returns
    // its result.
    std::function<std::int32_t(const fs::path& dir, const fs::path& path)> call;
    // The file name the reader is given in the test's folder.
    const char* fileName;
    // The result for the 2 GB file of zeros (the others are refused: 0). A
    // protocol file is cut after 100,000 characters, and NULs are no text.
    std::int32_t sparseResult;
    // Whether a refusal leaves the capture state alone (the merges and the
    // packet tables keep none of it).
    bool keepsCapture;
};

std::int32_t openData(const fs::path& path) {
    std::array<std::array<char, 20>, 8> t{};
    std::uint8_t setting = 0;
    return OpenFileData(t[0].data(), t[1].data(), t[2].data(), t[3].data(), t[4].data(),
                        t[5].data(), t[6].data(), t[7].data(), &setting, path.c_str());
}

std::int32_t mergeResult(const fs::path& dir, const char* output) {
    // The result is always 0; the hostile input must count as missing, so
    // the output is made and left empty.
    const fs::path out = dir / output;
    if (!fs::is_regular_file(out)) return -1;
    return static_cast<std::int32_t>(fs::file_size(out));
}

const std::vector<ReaderCase>& readers() {
    static const std::vector<ReaderCase> cases = {
        {"ExtractBufferFromFile",
         [](auto&, auto& p) { return ExtractBufferFromFile(p.c_str(), kWords); }, "samples.bin", 0,
         true},
        {"OpenFileData", [](auto&, auto& p) { return openData(p); }, "data.bin",
         static_cast<std::int32_t>(kWords), true},
        {"OpenFileDataAndConfig",
         [](auto&, auto& p) { return Settings{}.open(Form::Eight, p.c_str()); }, "settings8.bin", 0,
         true},
        {"OpenFileDataAndConfig16",
         [](auto&, auto& p) { return Settings{}.open(Form::Sixteen, p.c_str()); }, "settings16.bin",
         0, true},
        {"GetFileBufferSize",
         [](auto&, auto& p) {
             std::uint32_t count = 7;
             const std::int32_t r = GetFileBufferSize(&count, p.c_str());
             return r == 0 && count != 0 && count != 7 ? -1 : r;
         },
         "count.bin", 0, true},
        {"Undo", [](auto&, auto& p) { return Undo(p.c_str()); }, "undo.bin", 1, true},
        {"Paste", [](auto&, auto& p) { return Paste(p.c_str(), 5); }, "clip.bin", 1, true},
        {"LoadPackets",
         [](auto&, auto& p) {
             const std::int32_t rows = LoadPackets(2, p.c_str());
             char cell[64] = "";
             const std::int32_t found = LookupLabel(2, cell, 0, 0);
             UnLoadPackets(2);
             return rows + found;
         },
         "packets.txt", 0, false},
        {"InitializePacketPresenter",
         [](auto& d, auto& p) {
             char error[2000] = "";
             const std::string packets = (d / "out.pkt").string();
             const std::int32_t r = InitializePacketPresenter(p.c_str(), packets.c_str(), error);
             ClosePacketPresenter();
             if (r == 0 && std::string(error) != "Can not open file " + p.string()) return -1;
             return r;
         },
         "protocol.pro", 1, false},
        {"CombineAndSort",
         [](auto& d, auto&) {
             CombineAndSort(reinterpret_cast<const std::uint8_t*>((d / "m_").c_str()));
             return mergeResult(d, "m_out.txt");
         },
         "m_out3.txt", 0, false},
        {"CombineAndSortPP",
         [](auto& d, auto&) {
             CombineAndSortPP(reinterpret_cast<const std::uint8_t*>((d / "m_").c_str()));
             return mergeResult(d, "m_testout.txt");
         },
         "m_testout0.txt", 0, false},
    };
    return cases;
}

class HostileReader : public HostileFiles,
                      public ::testing::WithParamInterface<std::tuple<std::size_t, Hostile>> {};

TEST_P(HostileReader, AnswersAtOnceWithBoundedMemory) {
    const ReaderCase& c = readers()[std::get<0>(GetParam())];
    const Hostile h = std::get<1>(GetParam());
    const fs::path path = dir_ / c.fileName;
    make(h, path);
    const long before = peakKib();
    const std::int32_t result = c.call(dir_, path);
    const long grown = peakKib() - before;

    EXPECT_EQ(result, h == Hostile::Sparse2G ? c.sparseResult : 0);
    EXPECT_LT(grown, 64 * 1024) << "KiB";
    if (h != Hostile::Sparse2G && c.keepsCapture) {
        EXPECT_EQ(gCapture.bigBufferLength, kWords);
        EXPECT_EQ(gCapture.captureLength, kWords);
        EXPECT_EQ(buffer_, std::vector<std::uint32_t>(kWords, kPattern));
        EXPECT_EQ(second_, std::vector<std::uint32_t>(kWords, kPattern));
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileReader,
                         ::testing::Combine(::testing::Range<std::size_t>(0, readers().size()),
                                            ::testing::Values(Hostile::DevZero, Hostile::Folder,
                                                              Hostile::Sparse2G,
                                                              Hostile::Unreadable)),
                         [](const auto& p) {
                             return std::string(readers()[std::get<0>(p.param)].name) + "_" +
                                    hostileName(std::get<1>(p.param));
                         });

}  // namespace
