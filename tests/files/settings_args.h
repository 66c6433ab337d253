// Every variable of a settings file, with the calls that pass each one to
// the savers and readers in its argument position.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "veltra.h"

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
            for (std::size_t j = 0; j < 20; ++j)
                s.texts[i][j] = static_cast<char>(0x21 + i * 20 + j);
        }
        s.setting = 0xC3;
        s.sampleCount = count;
        for (std::size_t i = 0; i < s.bytes.size(); ++i)
            s.bytes[i] = static_cast<std::uint8_t>(0xB0 + i);
        for (std::size_t i = 0; i < s.words.size(); ++i) {
            s.words[i] =
                0x10203040u * static_cast<std::uint32_t>(i + 1) + static_cast<std::uint32_t>(i);
        }
        s.lastByte = 0x5A;
        return s;
    }

    std::int32_t save(Form form, const char* path) const {
        Settings s = *this;  // the savers read through pointers to const
        if (form == Form::Eight) return s.pass<8>(SaveFileDataAndConfig, path);
        return s.pass<13>(SaveFileDataAndConfig16, &s.lastByte, path);
    }

    std::int32_t open(Form form, const char* path) {
        if (form == Form::Eight) return pass<8>(OpenFileDataAndConfig, path);
        return pass<13>(OpenFileDataAndConfig16, &lastByte, path);
    }

  private:
    // Calls a saver or reader with every field in its argument position: the
    // eight texts, the setting, the sample count, the 35 bytes and the first
    // `Words` words, then the rest of its arguments.
    template <std::size_t Words, class Call, class... Rest>
    std::int32_t pass(Call call, Rest... rest) {
        static_assert(Words <= std::tuple_size_v<decltype(words)>);
        return [&]<std::size_t... T, std::size_t... B, std::size_t... W>(
            std::index_sequence<T...>, std::index_sequence<B...>, std::index_sequence<W...>) {
            return call(texts[T].data()..., &setting, &sampleCount, &bytes[B]..., &words[W]...,
                        rest...);
        }
        (std::make_index_sequence<std::tuple_size_v<decltype(texts)>>{},
         std::make_index_sequence<std::tuple_size_v<decltype(bytes)>>{},
         std::make_index_sequence<Words>{});
    }
};

}  // namespace veltra::testing
