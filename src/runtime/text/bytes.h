#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Views of wire data, and the only way in which numbers are read from it and written to it.

using ByteSpan = std::span<const std::uint8_t>;
using MutableByteSpan = std::span<std::uint8_t>;

inline ByteSpan asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view asText(ByteSpan bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The text before the first NUL, or all of it.
constexpr std::string_view upToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// `bytes` must hold sizeof(T) bytes at `offset`.
template <std::integral T>
constexpr T loadLittleEndian(ByteSpan bytes, std::size_t offset = 0) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    }
    return static_cast<T>(value);
}

// `bytes` must have room for sizeof(T) bytes at `offset`.
template <std::integral T>
constexpr void storeLittleEndian(MutableByteSpan bytes, std::size_t offset, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
}
