#include "connections/usb/usb_descriptors.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "runtime/text/strings.h"

namespace {

// Every descriptor begins with its length and its type.
constexpr std::size_t kHeaderSize = 2;

// The binary form of an instrument's description. A descriptor shorter than kTextFormLimit has the text form.
constexpr std::size_t kDescriptionOffset = 18;
constexpr std::size_t kTextFormLimit = 32;
constexpr std::size_t kFirmwareVersionSize = 32;
constexpr std::size_t kSubfamilyOffset = 34;
constexpr std::size_t kInternalNumberOffset = 38;
constexpr std::size_t kCatalogNumberOffset = 42;
constexpr std::size_t kAppTypeOffset = 46;
constexpr std::size_t kNameOffset = 50;
constexpr std::size_t kSizeWithName = 114;

// The descriptor that `bytes` begin with; empty when its length is impossible.
ByteSpan firstDescriptor(ByteSpan bytes) {
    return !bytes.empty() && bytes[0] >= kHeaderSize && bytes[0] <= bytes.size() ? bytes.first(bytes[0]) : ByteSpan();
}

bool is(ByteSpan descriptor, E_UsbDescriptor type, std::size_t minimumSize = kHeaderSize) {
    return descriptor.size() >= minimumSize && descriptor[1] == static_cast<std::uint8_t>(type);
}

std::string textAt(ByteSpan descriptor, std::size_t offset, std::size_t size = std::string_view::npos) {
    return std::string(upToNul(asText(descriptor).substr(offset, size)));
}

template <class T>
std::optional<T> numberAt(ByteSpan descriptor, std::size_t offset) {
    return offset + sizeof(T) <= descriptor.size() ? std::optional(loadLittleEndian<T>(descriptor, offset))
                                                   : std::nullopt;
}

// Like atoi, but with the same result for a huge number in both builds.
std::int32_t leadingNumber(const std::string& text) {
    using Limits = std::numeric_limits<std::int32_t>;
    return static_cast<std::int32_t>(
        std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), Limits::min(), Limits::max()));
}

void readTextForm(ByteSpan version, ByteSpan subfamily, T_InstrumentInfo& info) {
    info.FirmwareVersion = textAt(version, kHeaderSize);
    if (version.size() > kHeaderSize && is(subfamily, E_UsbDescriptor::String)) {
        info.SubfamilyType = static_cast<std::uint32_t>(leadingNumber(textAt(subfamily, kHeaderSize)));
    }
}

void readBinaryForm(ByteSpan descriptor, T_InstrumentInfo& info) {
    info.FirmwareVersion = textAt(descriptor, kHeaderSize, kFirmwareVersionSize);
    info.SubfamilyType = numberAt<std::uint8_t>(descriptor, kSubfamilyOffset).value_or(0);
    if (const auto number = numberAt<std::int32_t>(descriptor, kInternalNumberOffset)) {
        info.InternalNumber = std::to_string(*number);
    }
    info.CatalogNumber = numberAt<std::uint32_t>(descriptor, kCatalogNumberOffset).value_or(0);
    info.AppType = numberAt<std::uint8_t>(descriptor, kAppTypeOffset).value_or(kNoAppType);
    if (descriptor.size() == kSizeWithName) {
        info.InstrumentName = textAt(descriptor, kNameOffset);
    }
}

}  // namespace

std::optional<std::uint8_t> textIndex(ByteSpan deviceDescriptor, E_UsbDeviceText text) {
    if (!is(deviceDescriptor, E_UsbDescriptor::Device, kDeviceDescriptorSize)) {
        return std::nullopt;
    }
    const std::uint8_t index = deviceDescriptor[static_cast<std::size_t>(text)];
    return index != 0 ? std::optional(index) : std::nullopt;
}

std::optional<std::uint16_t> firstLanguage(ByteSpan descriptor) {
    descriptor = firstDescriptor(descriptor);
    return is(descriptor, E_UsbDescriptor::String) ? numberAt<std::uint16_t>(descriptor, kHeaderSize) : std::nullopt;
}

std::optional<std::string> stringDescriptorText(ByteSpan descriptor, std::size_t size) {
    descriptor = firstDescriptor(descriptor);
    if (!is(descriptor, E_UsbDescriptor::String) || size == 0) {
        return std::nullopt;
    }
    std::u16string units;
    for (std::size_t offset = kHeaderSize; const auto unit = numberAt<char16_t>(descriptor, offset); offset += 2) {
        units += *unit;
    }
    std::string text(upToNul(toUtf8(units)));
    if (text.size() >= size) {
        const auto continuesCharacter = [](char byte) { return (byte & 0xC0) == 0x80; };
        std::size_t end = size - 1;
        while (continuesCharacter(text[end])) {
            --end;
        }
        text.resize(end);
    }
    return text;
}

std::optional<platform::UsbPipes> findBulkPipes(ByteSpan configuration) {
    constexpr std::size_t kInterfaceSize = 9;
    constexpr std::size_t kInterfaceNumber = 2;
    constexpr std::size_t kAlternateSetting = 3;
    constexpr std::size_t kEndpointSize = 7;
    constexpr std::size_t kAddress = 2;
    constexpr std::size_t kAttributes = 3;
    constexpr std::uint8_t kDirectionIn = 0x80;
    constexpr std::uint8_t kTransferTypeMask = 3;
    constexpr std::uint8_t kBulk = 2;

    platform::UsbPipes pipes;
    bool inDefaultSetting = false;
    for (ByteSpan next = firstDescriptor(configuration); !next.empty(); next = firstDescriptor(configuration)) {
        configuration = configuration.subspan(next.size());
        if (is(next, E_UsbDescriptor::Interface, kInterfaceSize)) {
            pipes = {.interfaceNumber = next[kInterfaceNumber]};
            inDefaultSetting = next[kAlternateSetting] == 0;
        } else if (inDefaultSetting && is(next, E_UsbDescriptor::Endpoint, kEndpointSize) &&
                   (next[kAttributes] & kTransferTypeMask) == kBulk) {
            std::uint8_t& address = (next[kAddress] & kDirectionIn) != 0 ? pipes.in : pipes.out;
            address = address != 0 ? address : next[kAddress];
            if (pipes.in != 0 && pipes.out != 0) {
                return pipes;
            }
        }
    }
    return std::nullopt;
}

T_InstrumentInfo describeInstrument(ByteSpan configuration, std::uint16_t productId) {
    T_InstrumentInfo info;
    info.FamilyType = productId - std::min(productId / kProductIdStep, kProductIdsPerFamily - 1) * kProductIdStep;

    const ByteSpan rest = configuration.subspan(std::min(kDescriptionOffset, configuration.size()));
    if (!is(rest, E_UsbDescriptor::String) || rest[0] < kHeaderSize) {
        return info;
    }
    // The description may be longer than what was read of it.
    const std::size_t length = rest[0];
    const ByteSpan description = rest.first(std::min(length, rest.size()));
    if (length < kTextFormLimit) {
        readTextForm(description, firstDescriptor(rest.subspan(description.size())), info);
    } else if (length > kTextFormLimit) {
        readBinaryForm(description, info);
    }
    return info;
}
