#include "platform/unicode.h"

#include <array>
#include <bit>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kHighSurrogates = 0xD800;
constexpr char32_t kLowSurrogates = 0xDC00;
constexpr char32_t kSurrogatesOfEach = 0x400;
constexpr char32_t kFirstPaired = 0x10000;

// The first code point that UTF-8 writes with this many continuation bytes.
constexpr std::array<char32_t, 4> kFirstWithContinuations = {0, 0x80, 0x800, 0x10000};

bool isAmong(char32_t surrogates, char32_t unit) {
    return unit - surrogates < kSurrogatesOfEach;
}

char32_t checked(char32_t point) {
    const bool valid = point <= kLastCodePoint && !isAmong(kHighSurrogates, point) && !isAmong(kLowSurrogates, point);
    return valid ? point : kReplacement;
}

char32_t takeCodePoint(std::string_view& text) {
    const auto lead = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    const int length = std::countl_one(lead);
    if (length == 0) {
        return lead;
    }
    if (length == 1 || length > 4) {
        return kReplacement;
    }
    char32_t point = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (text.empty() || (text.front() & 0xC0) != 0x80) {
            return kReplacement;
        }
        point = point << 6 | (text.front() & 0x3F);
        text.remove_prefix(1);
    }
    return point < kFirstWithContinuations[length - 1] ? kReplacement : checked(point);
}

char32_t takeCodePoint(std::u16string_view& text) {
    char32_t point = text.front();
    text.remove_prefix(1);
    if (isAmong(kHighSurrogates, point) && !text.empty() && isAmong(kLowSurrogates, text.front())) {
        point = kFirstPaired + (point - kHighSurrogates) * kSurrogatesOfEach + (text.front() - kLowSurrogates);
        text.remove_prefix(1);
    }
    return checked(point);
}

}  // namespace

std::u16string toUtf16(std::string_view text) {
    std::u16string units;
    while (!text.empty()) {
        const char32_t point = takeCodePoint(text);
        if (point < kFirstPaired) {
            units += static_cast<char16_t>(point);
        } else {
            units += static_cast<char16_t>(kHighSurrogates + (point - kFirstPaired) / kSurrogatesOfEach);
            units += static_cast<char16_t>(kLowSurrogates + point % kSurrogatesOfEach);
        }
    }
    return units;
}

std::string toUtf8(std::u16string_view text) {
    constexpr std::array<char32_t, 4> kLeadBits = {0x00, 0xC0, 0xE0, 0xF0};
    std::string bytes;
    while (!text.empty()) {
        const char32_t point = takeCodePoint(text);
        std::size_t continuations = kFirstWithContinuations.size() - 1;
        while (point < kFirstWithContinuations[continuations]) {
            --continuations;
        }
        bytes += static_cast<char>(kLeadBits[continuations] | point >> (6 * continuations));
        while (continuations-- > 0) {
            bytes += static_cast<char>(0x80 | (point >> (6 * continuations) & 0x3F));
        }
    }
    return bytes;
}

}  // namespace platform
