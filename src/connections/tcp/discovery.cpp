#include "connections/tcp/discovery.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

namespace query {
constexpr std::string_view kMagic = "QORQUERY";
constexpr std::size_t kVersionOffset = 18;
constexpr std::size_t kReplyPortOffset = 20;
constexpr std::uint8_t kVersion = 1;
}  // namespace query

struct TextField {
    std::size_t offset;
    std::size_t width;
};

// Where the fields of a reply lie.
namespace reply {
constexpr std::string_view kMagic = "QORINSTRUMENT";
constexpr std::size_t kAddress = 24;
constexpr std::size_t kPort = 28;
constexpr TextField kSerialNumber{32, 17};
constexpr std::size_t kExtension = 49;
constexpr std::size_t kUseTls = 59;
constexpr TextField kFirmwareVersion{64, 32};
constexpr std::size_t kMacAddress = 96;
constexpr std::size_t kFamily = 102;
constexpr std::size_t kSubfamily = 103;

// Present when kExtension holds this mark.
constexpr std::uint8_t kExtended = 0xAB;
constexpr std::size_t kInternalNumber = 50;
constexpr std::size_t kCatalogNumber = 54;
constexpr std::size_t kAppType = 58;
constexpr TextField kInstrumentName{104, 64};
}  // namespace reply

std::string loadText(ByteSpan bytes, TextField field) {
    return std::string(upToNul(asText(bytes.subspan(field.offset, field.width))));
}

std::string formatMacAddress(ByteSpan mac) {
    std::array<char, sizeof("00:00:00:00:00:00")> text{};
    std::snprintf(text.data(), text.size(), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text.data();
}

T_InstrumentInfo loadInstrumentInfo(ByteSpan bytes) {
    T_InstrumentInfo info;
    info.FirmwareVersion = loadText(bytes, reply::kFirmwareVersion);
    info.FamilyType = bytes[reply::kFamily];
    info.SubfamilyType = bytes[reply::kSubfamily];
    info.IPAddress = formatIpAddress(loadLittleEndian<std::uint32_t>(bytes, reply::kAddress));
    info.UseTLS = bytes[reply::kUseTls] != 0;
    if (bytes[reply::kExtension] == reply::kExtended) {
        info.InternalNumber = std::to_string(loadLittleEndian<std::int32_t>(bytes, reply::kInternalNumber));
        info.CatalogNumber = loadLittleEndian<std::uint32_t>(bytes, reply::kCatalogNumber);
        info.AppType = bytes[reply::kAppType];
        info.InstrumentName = loadText(bytes, reply::kInstrumentName);
    }
    return info;
}

}  // namespace

T_DiscoveryQuery makeDiscoveryQuery(std::uint16_t replyPort) {
    T_DiscoveryQuery bytes{};
    std::ranges::copy(query::kMagic, bytes.begin());
    bytes[query::kVersionOffset] = query::kVersion;
    storeLittleEndian(bytes, query::kReplyPortOffset, replyPort);
    return bytes;
}

std::optional<T_DiscoveryReply> parseDiscoveryReply(ByteSpan datagram) {
    if (!asText(datagram).starts_with(reply::kMagic)) {
        return std::nullopt;
    }
    std::array<std::uint8_t, kDiscoveryReplySize> bytes{};
    std::copy_n(datagram.begin(), std::min(datagram.size(), bytes.size()), bytes.begin());
    return T_DiscoveryReply{
        .address = {loadLittleEndian<std::uint32_t>(bytes, reply::kAddress),
                    loadLittleEndian<std::uint16_t>(bytes, reply::kPort)},
        .serialNumber = loadText(bytes, reply::kSerialNumber),
        .macAddress = formatMacAddress(ByteSpan(bytes).subspan(reply::kMacAddress)),
        .info = loadInstrumentInfo(bytes),
    };
}

std::string formatIpAddress(std::uint32_t address) {
    const auto octet = [address](int shift) { return std::to_string((address >> shift) & 0xFF); };
    return octet(24) + '.' + octet(16) + '.' + octet(8) + '.' + octet(0);
}
