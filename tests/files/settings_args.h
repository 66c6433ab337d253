// Every variable of a settings file, with the calls that pass each one to
// the savers and readers in its argument position.
#pragma once

#include "veltra.h"

#include <array>
#include <cstdint>

namespace veltra::testing {

enum class Form { Eight, Sixteen };

struct Settings {
    std::array<std::array<char, 20>, 8> texts{};
    std::uint8_t setting = 0;
    std::uint32_t sampleCount = 0;
    std::array<std::uint8_t, 35> bytes{};
    std::array<std::uint32_t, 13> words{};  // the 8-channel form uses the first eight
    std::uint8_t lastByte = 0;

    bool operator==(const Settings&) const = default;

    // A value in every field that differs from every other field's.
    static Settings distinct(std::uint32_t count) {
        Settings s;
        for (std::size_t i = 0; i < s.texts.size(); ++i) {
            for (std::size_t j = 0; j < 20; ++j) s.texts[i][j] = static_cast<char>(0x21 + i * 20 + j);
        }
        s.setting = 0xC3;
        s.sampleCount = count;
        for (std::size_t i = 0; i < s.bytes.size(); ++i) s.bytes[i] = static_cast<std::uint8_t>(0xB0 + i);
        for (std::size_t i = 0; i < s.words.size(); ++i) {
            s.words[i] = 0x10203040u * static_cast<std::uint32_t>(i + 1) + static_cast<std::uint32_t>(i);
        }
        s.lastByte = 0x5A;
        return s;
    }

    std::int32_t save(Form form, const char* path) const {
        if (form == Form::Eight) {
            return SaveFileDataAndConfig(texts[0].data(), texts[1].data(), texts[2].data(),
                texts[3].data(), texts[4].data(), texts[5].data(), texts[6].data(),
                texts[7].data(), &setting, &sampleCount, &bytes[0], &bytes[1], &bytes[2],
                &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7], &bytes[8], &bytes[9],
                &bytes[10], &bytes[11], &bytes[12], &bytes[13], &bytes[14], &bytes[15], &bytes[16],
                &bytes[17], &bytes[18], &bytes[19], &bytes[20], &bytes[21], &bytes[22], &bytes[23],
                &bytes[24], &bytes[25], &bytes[26], &bytes[27], &bytes[28], &bytes[29], &bytes[30],
                &bytes[31], &bytes[32], &bytes[33], &bytes[34], &words[0], &words[1], &words[2],
                &words[3], &words[4], &words[5], &words[6], &words[7], path);
        }
        return SaveFileDataAndConfig16(texts[0].data(), texts[1].data(), texts[2].data(),
            texts[3].data(), texts[4].data(), texts[5].data(), texts[6].data(), texts[7].data(),
            &setting, &sampleCount, &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
            &bytes[5], &bytes[6], &bytes[7], &bytes[8], &bytes[9], &bytes[10], &bytes[11],
            &bytes[12], &bytes[13], &bytes[14], &bytes[15], &bytes[16], &bytes[17], &bytes[18],
            &bytes[19], &bytes[20], &bytes[21], &bytes[22], &bytes[23], &bytes[24], &bytes[25],
            &bytes[26], &bytes[27], &bytes[28], &bytes[29], &bytes[30], &bytes[31], &bytes[32],
            &bytes[33], &bytes[34], &words[0], &words[1], &words[2], &words[3], &words[4],
            &words[5], &words[6], &words[7], &words[8], &words[9], &words[10], &words[11],
            &words[12], &lastByte, path);
    }

    std::int32_t open(Form form, const char* path) {
        if (form == Form::Eight) {
            return OpenFileDataAndConfig(texts[0].data(), texts[1].data(), texts[2].data(),
                texts[3].data(), texts[4].data(), texts[5].data(), texts[6].data(),
                texts[7].data(), &setting, &sampleCount, &bytes[0], &bytes[1], &bytes[2],
                &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7], &bytes[8], &bytes[9],
                &bytes[10], &bytes[11], &bytes[12], &bytes[13], &bytes[14], &bytes[15], &bytes[16],
                &bytes[17], &bytes[18], &bytes[19], &bytes[20], &bytes[21], &bytes[22], &bytes[23],
                &bytes[24], &bytes[25], &bytes[26], &bytes[27], &bytes[28], &bytes[29], &bytes[30],
                &bytes[31], &bytes[32], &bytes[33], &bytes[34], &words[0], &words[1], &words[2],
                &words[3], &words[4], &words[5], &words[6], &words[7], path);
        }
        return OpenFileDataAndConfig16(texts[0].data(), texts[1].data(), texts[2].data(),
            texts[3].data(), texts[4].data(), texts[5].data(), texts[6].data(), texts[7].data(),
            &setting, &sampleCount, &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
            &bytes[5], &bytes[6], &bytes[7], &bytes[8], &bytes[9], &bytes[10], &bytes[11],
            &bytes[12], &bytes[13], &bytes[14], &bytes[15], &bytes[16], &bytes[17], &bytes[18],
            &bytes[19], &bytes[20], &bytes[21], &bytes[22], &bytes[23], &bytes[24], &bytes[25],
            &bytes[26], &bytes[27], &bytes[28], &bytes[29], &bytes[30], &bytes[31], &bytes[32],
            &bytes[33], &bytes[34], &words[0], &words[1], &words[2], &words[3], &words[4],
            &words[5], &words[6], &words[7], &words[8], &words[9], &words[10], &words[11],
            &words[12], &lastByte, path);
    }
};

}  // namespace veltra::testing
