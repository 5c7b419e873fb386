#pragma once

#include <cstddef>
#include <cstdint>

// The numbers of a Qor3 frame: a header of eight little-endian words, the payload, and a CRC-16 over both
// with its high byte first.

inline constexpr std::size_t kFrameHeaderSize = 32;
inline constexpr std::size_t kFrameTrailerSize = 2;

// Identifier: it holds every bit of kFrameIdentifier. Bits without a name are ignored.
inline constexpr std::uint32_t kFrameIdentifier = 0x00034247;
inline constexpr std::uint32_t kIdentifierNoCrcBit = 1U << 20;
inline constexpr std::uint32_t kIdentifierMode2Bit = 1U << 31;

// MessageKind: the frame has no payload and announces how long the answer will take.
inline constexpr std::uint32_t kTimeoutMessageKind = 0x1000;
// MessageKind of a request whose payload is ready-made XML text. It goes on the wire as 0.
inline constexpr std::uint32_t kXmlTextMessageKind = 0xFFFFFFFF;

// CommandId
inline constexpr std::uint32_t kErrorCommandId = 3;
inline constexpr std::uint32_t kNoCommandId = 0x7FFFFFFF;
inline constexpr std::uint32_t kEventCommandBit = 1U << 31;

// DataClassification: the payload's length in bytes, or kOpenLength for one XML document that ends where its
// root element closes.
inline constexpr std::uint32_t kMaxPayloadLength = 0x7FFFFFFF;
inline constexpr std::uint32_t kOpenLength = 0xFFFFFFFF;

constexpr bool isFrameIdentifier(std::uint32_t identifier) {
    return (identifier & kFrameIdentifier) == kFrameIdentifier;
}

// Whether the instrument sends this command of its own accord.
constexpr bool isEventCommand(std::uint32_t commandId) {
    return (commandId & kEventCommandBit) != 0;
}

// Only mode 1 is implemented.
enum class E_CompatibilityMode : std::uint32_t { CompatibilityMode1 = 1, CompatibilityMode2 = 2 };

enum class E_LengthMode : std::uint32_t { LengthModeOpen = 1, LengthModeFixed = 2 };
