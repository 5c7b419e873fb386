#include "data/value_texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "runtime/text/ascii.h"
#include "runtime/text/strings.h"

namespace {

constexpr int kFloatDecimals = 8;

bool consumePrefix(std::string_view& text, std::string_view prefix) {
    const bool present = text.starts_with(prefix);
    if (present) {
        text.remove_prefix(prefix.size());
    }
    return present;
}

// Takes white space and one sign off the front of `text`. True when the sign was a minus.
bool consumeSign(std::string_view& text) {
    text.remove_prefix(std::min(text.find_first_not_of(kWhiteSpace), text.size()));
    return !consumePrefix(text, "+") && consumePrefix(text, "-");
}

// An integer with an optional sign, clamped to the range of int32.
std::int32_t readClamped(std::string_view text, int base) {
    const bool negative = consumeSign(text);
    if (base == 16 && !consumePrefix(text, "0x")) {
        consumePrefix(text, "0X");
    }
    std::uint32_t magnitude = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), magnitude, base).ec == std::errc::result_out_of_range) {
        magnitude = std::numeric_limits<std::uint32_t>::max();
    }
    const std::int64_t value = negative ? -std::int64_t{magnitude} : std::int64_t{magnitude};
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Whether an unsigned decimal number that no double can hold is too large rather than too small.
bool isTooLarge(std::string_view number) {
    const std::size_t exponentAt = number.find_first_of("eE");
    const std::string_view digits = number.substr(0, exponentAt);
    const auto point = static_cast<std::int64_t>(std::min(digits.find('.'), digits.size()));
    const auto firstDigit = static_cast<std::int64_t>(digits.find_first_not_of("0."));
    const std::int32_t exponent = exponentAt < number.size() ? readClamped(number.substr(exponentAt + 1), 10) : 0;
    return point - firstDigit + exponent > 0;
}

}  // namespace

bool TextToBool(std::string_view text) {
    return text == "true";
}

std::int32_t StringToInt(std::string_view text) {
    if (consumePrefix(text, "x")) {
        return readClamped(text, 16);
    }
    std::uint32_t value = 0;
    bool negative = false;
    for (const char character : text) {
        if (character == '-') {
            negative = true;
        } else if (isAsciiDigit(character)) {
            value = value * 10 + static_cast<std::uint32_t>(character - '0');
        } else if (static_cast<signed char>(character) >= ' ') {
            break;
        }
    }
    return static_cast<std::int32_t>(negative ? 0 - value : value);
}

float TextToFloat(std::string_view text) {
    const bool negative = consumeSign(text);
    if (text.starts_with('-')) {
        return 0;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::invalid_argument) {
        return 0;
    }
    if (error == std::errc::result_out_of_range) {
        value = isTooLarge({text.data(), end}) ? std::numeric_limits<double>::infinity() : 0;
    }
    return static_cast<float>(negative ? -value : value);
}

std::string BoolToText(bool value) {
    return value ? "true" : "false";
}

std::string FloatToText(float value) {
    std::array<char, sizeof("-1.00000000e+00")> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), static_cast<double>(value),
                                      std::chars_format::scientific, kFloatDecimals);
    return {text.data(), result.ptr};
}

std::string IntToText(std::int32_t value) {
    return std::to_string(value);
}

std::size_t IntToText(std::span<char> buffer, std::int32_t value) {
    const std::string text = IntToText(value);
    if (!buffer.empty()) {
        buffer[text.copy(buffer.data(), buffer.size() - 1)] = '\0';
    }
    return text.size();
}
