#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ASCII characters, whatever the host's locale. In that, 'I' need not even be the capital of 'i'.

constexpr bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool isAsciiLetterOrDigit(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char toAsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

// Always two digits.
inline void appendHex(std::string& text, std::uint8_t byte, std::string_view digits = kUpperHexDigits) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
}
