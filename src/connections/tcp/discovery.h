#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "connections/instrument_info.h"
#include "platform/socket.h"
#include "runtime/text/bytes.h"

// The two datagrams with which instruments are found on the network.

inline constexpr std::uint16_t kDiscoveryPort = 6002;
inline constexpr std::size_t kDiscoveryReplySize = 168;

using T_DiscoveryQuery = std::array<std::uint8_t, 22>;

// Asks for a reply to `replyPort` at the sender's address.
T_DiscoveryQuery makeDiscoveryQuery(std::uint16_t replyPort);

struct T_DiscoveryReply {
    platform::Ipv4Endpoint address;  // where the instrument says that it takes connections
    std::string serialNumber;
    std::string macAddress;  // as in "00:1A:2B:3C:4D:5E"
    T_InstrumentInfo info;

    bool operator==(const T_DiscoveryReply&) const = default;
};

// Empty when the datagram is no reply. What a short one leaves out reads as zeros.
std::optional<T_DiscoveryReply> parseDiscoveryReply(ByteSpan datagram);

// As in "192.168.1.20".
std::string formatIpAddress(std::uint32_t address);
