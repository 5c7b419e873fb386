#pragma once

#include <cstdint>
#include <string>

inline constexpr std::uint8_t kNoAppType = 0xFF;

// What an instrument tells about itself: in its discovery reply, its USB descriptors or its cloud status.
struct T_InstrumentInfo {
    std::string FirmwareVersion;
    std::string InternalNumber;
    std::uint32_t FamilyType = 0;
    std::uint32_t SubfamilyType = 0;
    std::uint32_t CatalogNumber = 0;
    std::uint8_t AppType = kNoAppType;
    std::string IPAddress;
    bool UseTLS = false;
    std::string InstrumentName;

    bool operator==(const T_InstrumentInfo&) const = default;
};
