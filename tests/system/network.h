#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simulator/network_instrument.h"
#include "system/host.h"

namespace host {

// A request of this size blocks when the instrument does not read.
inline constexpr std::size_t kMoreThanSocketsHold = 12 << 20;

// Replaces the addresses at which the library looks for instruments.
void lookAt(const std::vector<sim::Address>& addresses);

// Starts the library with USB off, looking for instruments at these addresses.
void startOnNetwork(const std::vector<sim::Address>& addresses);

// Waits for `count` instruments to be reported, and returns their primary identifiers.
std::vector<std::string> awaitInstruments(std::size_t count);

// The primary identifier of the connection to `instrument`; empty when there is none.
std::string identifierOf(const sim::NetworkInstrument& instrument);

// Starts the library, and finds and opens these instruments.
void startAndOpen(const std::vector<sim::NetworkInstrument*>& instruments);

// One open connection to a simulated instrument.
class ConnectedTest : public SystemTest {
protected:
    void SetUp() override;

    sim::NetworkInstrument m_instrument;
    std::string m_id;
};

// Takes the library's discovery queries and replies with whatever it is told to.
class Impostor {
public:
    const sim::Address& address() const { return m_address; }
    // The first call waits for a query.
    void reply(std::string_view datagram);
    // Makes the library believe in `count` instruments that all take connections at `listener`, which is bound to
    // every local address, and keeps it believing. Returns their primary identifiers.
    std::vector<std::string> announce(std::size_t count, const sim::Socket& listener);

private:
    const sim::Address m_address = sim::nextLoopbackAddress();
    const sim::Socket m_socket = sim::Socket::bindUdp({m_address, sim::kDiscoveryPort});
    std::optional<sim::Endpoint> m_library;
    std::jthread m_repeater;
};

}  // namespace host
