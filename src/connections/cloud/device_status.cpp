#include "connections/cloud/device_status.h"

#include <charconv>
#include <limits>
#include <vector>

#include "runtime/text/strings.h"

namespace {

constexpr std::size_t kFewestFields = 3;
constexpr std::size_t kLongestSerialNumber = 10;
constexpr std::size_t kLongestText = 100;
constexpr std::int32_t kSmallestInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kLargestInt = std::numeric_limits<std::int32_t>::max();

template <class Number>
std::optional<Number> parseNumberField(std::string_view field) {
    const std::optional<std::string> text = ParseTextField(field);
    Number number{};
    if (!text || std::from_chars(text->data(), text->data() + text->size(), number).ec != std::errc()) {
        return std::nullopt;
    }
    return number;
}

template <class Number>
void readNumber(std::string_view field, std::int32_t min, std::int32_t max, Number& target) {
    if (const std::optional<std::int32_t> number = ParseIntField(field); number && *number >= min && *number <= max) {
        target = static_cast<Number>(*number);
    }
}

void readText(std::string_view field, std::size_t maxLength, std::string& target) {
    target = ParseTextField(field, 1, maxLength).value_or(target);
}

// A key counts by its beginning alone.
void readField(std::string_view field, const std::string& firstField, T_CloudDeviceStatus& status) {
    T_InstrumentInfo& information = status.information;
    if (field.starts_with("id")) {
        status.id = ParseTextField(field).value_or(firstField);
    } else if (field.starts_with("online")) {
        readNumber(field, 0, 1, status.online);
    } else if (field.starts_with("last_seen_epoch")) {
        status.lastSeen = ParseInt64Field(field).value_or(status.lastSeen);
    } else if (field.starts_with("app_type")) {
        readNumber(field, 0, 1, information.AppType);
    } else if (field.starts_with("serial_number")) {
        readText(field, kLongestSerialNumber, status.serialNumber);
    } else if (field.starts_with("catalog_number")) {
        readNumber(field, kSmallestInt, kLargestInt, information.CatalogNumber);
    } else if (field.starts_with("firmware_version")) {
        readText(field, kLongestText, information.FirmwareVersion);
    } else if (field.starts_with("instrument_number")) {
        readText(field, kLongestText, information.InternalNumber);
    } else if (field.starts_with("instrument_name")) {
        readText(field, kLongestText, information.InstrumentName);
    } else if (field.starts_with("sub_family_type")) {
        readNumber(field, 0, kLargestInt, information.SubfamilyType);
    } else if (field.starts_with("family_type")) {
        readNumber(field, 0, kLargestInt, information.FamilyType);
    }
}

}  // namespace

std::optional<T_CloudDeviceStatus> ParseStatusLine(std::string_view line) {
    const std::vector<std::string> fields = split(line, ',');
    if (fields.size() < kFewestFields) {
        return std::nullopt;
    }
    T_CloudDeviceStatus status;
    for (const std::string& field : fields) {
        readField(field, fields.front(), status);
    }
    return status;
}

std::optional<std::int32_t> ParseIntField(std::string_view field) {
    return parseNumberField<std::int32_t>(field);
}

std::optional<std::int64_t> ParseInt64Field(std::string_view field) {
    return parseNumberField<std::int64_t>(field);
}

std::optional<std::string> ParseTextField(std::string_view field, std::size_t minLength, std::size_t maxLength) {
    std::vector<std::string> pieces = split(field, '=');
    if (pieces.size() != 2 || pieces[1].empty() || pieces[1].size() < minLength || pieces[1].size() > maxLength) {
        return std::nullopt;
    }
    return std::move(pieces[1]);
}
