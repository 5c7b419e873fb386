#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// How values are spelled in documents and SIC answers. Nothing here depends on the host's locale, and
// reading never fails: it yields the number read so far, or 0.

// True only for "true".
bool TextToBool(std::string_view text);

// Decimal modulo 2^32, with a '-' counting wherever it stands and control and non-ASCII bytes skipped;
// after a leading 'x', hexadecimal and clamped to the range.
std::int32_t StringToInt(std::string_view text);
inline std::int32_t TextToInt(std::string_view text) {
    return StringToInt(text);
}
// Null reads as 0.
inline std::int32_t TextToInt(const char* text) {
    return text != nullptr ? StringToInt(text) : 0;
}

// The decimal number, "inf" or "nan" that follows any leading white space, read as a double and narrowed.
float TextToFloat(std::string_view text);

std::string BoolToText(bool value);

// In the form "%1.8e", which reads back as the same float.
std::string FloatToText(float value);

std::string IntToText(std::int32_t value);
// Writes a terminated text, cut to fit, and returns the length of the full one.
std::size_t IntToText(std::span<char> buffer, std::int32_t value);
