/*
 * Starts the library on a network of simulated instruments and plays instruments that exist only
 * as discovery replies. Switches and addresses are set before init(), the events that follow yield
 * the identifiers, and these open the connections. Identifiers are taken from the event queue, so
 * a case that awaits instruments must not have read their events already.
 */
#include "system/network.h"

#include <stdexcept>

namespace host {

void lookAt(const std::vector<sim::Address>& addresses) {
    std::vector<std::uint8_t> octets;
    for (const sim::Address& address : addresses) {
        octets.insert(octets.end(), address.begin(), address.end());
    }
    setIPAddressRangeEx(octets.data(), static_cast<std::uint32_t>(octets.size()));
}

void startOnNetwork(const std::vector<sim::Address>& addresses) {
    enableTCPIPConnections();
    disableUsbConnections();
    lookAt(addresses);
    EXPECT_EQ(init(nullptr, nullptr), QOR_OK);
}

std::vector<std::string> awaitInstruments(std::size_t count) {
    std::vector<std::string> identifiers;
    // Any other event ends the case, also the one of type QOR_EVENT_NONE that comes when patience
    // runs out, so the loop can't go on forever.
    while (identifiers.size() < count) {
        const Event event = nextEvent();
        if (event.type != QOR_EVENT_INSTRUMENT_ADDED) {
            // GoogleTest ends the case with this.
            throw std::runtime_error("No instrument was added: " + testing::PrintToString(event));
        }
        identifiers.push_back(event.identifier);
    }
    return identifiers;
}

std::string identifierOf(const sim::NetworkInstrument& instrument) {
    // The library also accepts the address as a name here. The identifier is the text before the
    // first carriage return; without one, find() gives npos and the whole text is kept.
    const std::string identifiers = connectionInfo(sim::toText(instrument.address()));
    return identifiers.substr(0, identifiers.find('\r'));
}

void startAndOpen(const std::vector<sim::NetworkInstrument*>& instruments) {
    std::vector<sim::Address> addresses;
    for (const sim::NetworkInstrument* instrument : instruments) {
        addresses.push_back(instrument->address());
    }
    startOnNetwork(addresses);
    // Nothing here relies on the events coming in the order of `instruments`.
    for (const std::string& identifier : awaitInstruments(instruments.size())) {
        EXPECT_EQ(initConnection(identifier.c_str()), QOR_OK);
    }
    for (const sim::NetworkInstrument* instrument : instruments) {
        EXPECT_TRUE(instrument->waitUntilConnected());
    }
}

void ConnectedTest::SetUp() {
    startAndOpen({&m_instrument});
    m_id = identifierOf(m_instrument);
}

void Impostor::reply(std::string_view datagram) {
    // The first datagram to arrive tells where the library listens. That endpoint is kept, so
    // later replies go out without waiting.
    if (!m_library) {
        ASSERT_TRUE(m_socket.waitUntilReadable(kPatience));
        ASSERT_TRUE(m_socket.receiveFrom(m_library.emplace()));
    }
    m_socket.sendTo(*m_library, datagram);
}

std::vector<std::string> Impostor::announce(std::size_t count, const sim::Socket& listener) {
    std::vector<std::string> replies(count);
    // Each reply names a loopback address of its own, but all share the listener's port.
    for (std::string& datagram : replies) {
        datagram = sim::discoveryReply({}, {sim::nextLoopbackAddress(), listener.localEndpoint().port});
    }
    // The thread has its own copy of the replies, because this method returns while it still
    // sends. eventually() serves as a pause of one second that a stop request cuts short.
    m_repeater = std::jthread([this, replies](const std::stop_token& stop) {
        do {
            for (const std::string& datagram : replies) {
                reply(datagram);
            }
        } while (!eventually([&stop] { return stop.stop_requested(); }, std::chrono::seconds(1)));
    });
    return awaitInstruments(count);
}

}  // namespace host
