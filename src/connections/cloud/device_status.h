#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "connections/instrument_info.h"

// What the cloud service tells about one device.
struct T_CloudDeviceStatus {
    std::string id;
    bool online = false;
    std::int64_t lastSeen = 0;  // in seconds since 1970
    T_InstrumentInfo information;
    std::string serialNumber;

    bool operator==(const T_CloudDeviceStatus&) const = default;
};

// Reads one line of a status reply: fields "key=value" with commas between them. Nothing when it has fewer than
// three fields. An unknown key or an unusable value leaves the record as it is.
std::optional<T_CloudDeviceStatus> ParseStatusLine(std::string_view line);

// The value of a field "key=value", which is never empty. A number ends at the first character that is no digit.
std::optional<std::int32_t> ParseIntField(std::string_view field);
std::optional<std::int64_t> ParseInt64Field(std::string_view field);
std::optional<std::string> ParseTextField(std::string_view field, std::size_t minLength = 1,
                                          std::size_t maxLength = std::string::npos);
