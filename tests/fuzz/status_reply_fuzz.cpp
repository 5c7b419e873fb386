// The cloud service's reply to a status request.
#include <algorithm>

#include "connections/cloud/websocket_ports.h"
#include "fuzz.h"

namespace {

// Writes the fields as one line of key=value pairs for ParseStatusLine(). The id is left out.
std::string write(const T_CloudDeviceStatus& status) {
    const T_InstrumentInfo& info = status.information;
    return "online=" + std::to_string(status.online) + ",last_seen_epoch=" + std::to_string(status.lastSeen) +
           ",app_type=" + std::to_string(info.AppType) + ",serial_number=" + status.serialNumber +
           ",catalog_number=" + std::to_string(static_cast<std::int32_t>(info.CatalogNumber)) +
           ",firmware_version=" + info.FirmwareVersion + ",instrument_number=" + info.InternalNumber +
           ",instrument_name=" + info.InstrumentName + ",sub_family_type=" + std::to_string(info.SubfamilyType) +
           ",family_type=" + std::to_string(info.FamilyType);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(asText({data, size}));
    const std::vector<T_CloudDeviceStatus> statuses = CWebsocketPorts::ParseStatus(reply);

    // The reply is parsed twice over, joined by a line break. The size is compared first, which
    // also makes the range behind twice.rbegin() long enough. Comparing from the back then sets
    // the second copy against the reply on its own, so a value carried over from the first copy
    // would show.
    const std::vector<T_CloudDeviceStatus> twice = CWebsocketPorts::ParseStatus(reply + '\n' + reply);
    require(twice.size() == 2 * statuses.size() && std::equal(statuses.rbegin(), statuses.rend(), twice.rbegin()),
            "no line affects another");

    // A copy, because the id is cleared below.
    for (T_CloudDeviceStatus status : statuses) {
        const T_InstrumentInfo& info = status.information;
        require(status.id.find_first_of(",\n") == std::string::npos, "an id is part of one field");
        require(status.serialNumber.size() <= 10, "a serial number has at most ten characters");
        require(std::max({info.FirmwareVersion.size(), info.InternalNumber.size(), info.InstrumentName.size()}) <= 100,
                "a text has at most a hundred characters");
        // write() puts out no id, so the status that is read back has an empty one and would
        // differ from a status that kept its own.
        status.id.clear();
        require(ParseStatusLine(write(status)) == status, "the values that were read can be written and read again");
    }
    return 0;
}
