#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "connections/instrument_info.h"
#include "platform/usb.h"
#include "runtime/text/bytes.h"

// Readers of what a USB device tells about itself. They take any bytes, also too few.

enum class E_UsbDescriptor : std::uint8_t { Device = 1, Configuration = 2, String = 3, Interface = 4, Endpoint = 5 };

// The texts that a device descriptor refers to, by the offsets of their indices.
enum class E_UsbDeviceText : std::size_t { VendorName = 14, SerialNumber = 16 };

inline constexpr std::size_t kDeviceDescriptorSize = 18;
inline constexpr std::size_t kMaxDescriptorSize = 255;

// The index of the string descriptor that holds `text`.
std::optional<std::uint8_t> textIndex(ByteSpan deviceDescriptor, E_UsbDeviceText text);

// From string descriptor 0, which lists the languages of the others.
std::optional<std::uint16_t> firstLanguage(ByteSpan descriptor);

// In UTF-8, up to the first NUL, and cut between two characters so that it is shorter than `size` bytes.
std::optional<std::string> stringDescriptorText(ByteSpan descriptor, std::size_t size);

// The first interface whose default setting has a bulk endpoint in each direction.
std::optional<platform::UsbPipes> findBulkPipes(ByteSpan configuration);

// An instrument describes itself right after the first interface descriptor of its configuration, in a text form
// or in a binary one. A field that is not there keeps its default.
T_InstrumentInfo describeInstrument(ByteSpan configuration, std::uint16_t productId);

// The product ids of a family lie this far apart, and begin with the family's number.
inline constexpr std::uint32_t kProductIdStep = 0x1000;
inline constexpr std::uint32_t kProductIdsPerFamily = 6;
