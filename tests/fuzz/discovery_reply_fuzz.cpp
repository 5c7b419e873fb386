/*
 * Parses the input as a discovery reply and checks properties that hold for every datagram. An
 * accepted reply is turned back into a datagram by writeBack() and must parse to the same result.
 * The input is then cut or padded to the fixed reply size and must again give the same result.
 */
#include <string>

#include "connections/tcp/discovery.h"
#include "fuzz/fuzz.h"
#include "simulator/network_instrument.h"

namespace {

// The reply that the simulator's own writer makes of what was read.
std::string writeBack(const T_DiscoveryReply& reply) {
    const T_InstrumentInfo& info = reply.info;
    // An empty internal number marks a reply without the extended part; atoi then gives 0.
    sim::Identity identity{
        .serialNumber = reply.serialNumber,
        .firmwareVersion = info.FirmwareVersion,
        .name = info.InstrumentName,
        .internalNumber = std::atoi(info.InternalNumber.c_str()),
        .catalogNumber = info.CatalogNumber,
        .family = static_cast<std::uint8_t>(info.FamilyType),
        .subfamily = static_cast<std::uint8_t>(info.SubfamilyType),
        .appType = info.AppType,
        .useTls = info.UseTLS,
        .extended = !info.InternalNumber.empty(),
    };
    for (std::size_t i = 0; i < identity.mac.size(); ++i) {
        // Each byte takes three characters in the text, two digits and a separator, so byte 2
        // starts at offset 6. Text that is not hexadecimal throws and ends the run.
        identity.mac[i] = static_cast<std::uint8_t>(std::stoi(reply.macAddress.substr(3 * i, 2), nullptr, 16));
    }
    return sim::discoveryReply(identity, {sim::parseAddress(info.IPAddress).value(), reply.address.port});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string datagram(asText({data, size}));
    const std::optional<T_DiscoveryReply> reply = parseDiscoveryReply({data, size});
    require(reply.has_value() == datagram.starts_with("QORINSTRUMENT"), "the magic alone makes a reply");
    if (!reply) {
        return 0;
    }

    for (const std::string& text : {reply->serialNumber, reply->info.FirmwareVersion, reply->info.InstrumentName}) {
        require(text.find('\0') == std::string::npos, "no text holds a NUL");
    }
    require(parseDiscoveryReply(asBytes(writeBack(*reply))) == reply, "what was read can be written and read again");
    // Works on the copy, since the input itself must stay unchanged; resize() fills up with NULs.
    datagram.resize(kDiscoveryReplySize);
    require(parseDiscoveryReply(asBytes(datagram)) == reply, "missing bytes are zeros, and further ones are not read");
    return 0;
}
