#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings.h"
#include "simulator/instrument.h"
#include "simulator/socket.h"

namespace sim {

inline constexpr std::uint16_t kDiscoveryPort = 6002;

// What an instrument says of itself in its discovery reply.
struct Identity {
    std::string serialNumber = "1000001";
    std::string firmwareVersion = "2.4.1.0";
    std::string name = "Simulated instrument";
    std::int32_t internalNumber = 4711;
    std::uint32_t catalogNumber = 6800;
    std::uint8_t family = static_cast<std::uint8_t>(settings::kFamiliesGroup0.front());
    std::uint8_t subfamily = 2;
    std::uint8_t appType = 1;
    std::uint8_t useTls = 0;
    std::array<std::uint8_t, 6> mac = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    bool extended = true;  // else the reply has no name, internal number, catalog number and application type
};

// The datagram with which an instrument that listens at `service` answers a discovery query.
std::string discoveryReply(const Identity& identity, const Endpoint& service);

// An instrument on the network: it answers discovery queries and serves one TCP connection, the newest, on a
// thread of its own, which also runs the handler. All operations may be called from any thread.
class NetworkInstrument : public Instrument {
public:
    // On a loopback address of its own.
    explicit NetworkInstrument(Identity identity = {});
    // With TCP port 0 the system picks one. Throws std::system_error when the address is taken.
    NetworkInstrument(Identity identity, const Endpoint& service);
    ~NetworkInstrument();

    const Identity& identity() const { return m_identity; }
    const Address& address() const { return m_service.address; }
    std::uint16_t port() const { return m_service.port; }

    // Each has taken effect when it returns. All three are on at first.
    void setDiscoverable(bool answersQueries);
    void setListening(bool acceptsConnections);  // a connection that exists stays
    void setReading(bool reads);                 // when off, the host's writes fill the buffers and block
    // Closes the connection, if there is one.
    void hangUp();
    // Returns when the requests that are listed have been dealt with.
    void awaitIdle();

    // Each is false when `patience` ran out first. Queries are counted whether they are answered or not.
    bool waitForQueries(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(60)) const;
    bool waitUntilConnected(bool connected = true, std::chrono::milliseconds patience = std::chrono::seconds(60)) const;
    std::size_t queryCount() const;

private:
    class Connection;

    NetworkInstrument(Identity identity, Socket discovery, std::uint16_t port);

    // Runs `change` on the instrument's thread and waits for it.
    void perform(std::function<void()> change);
    void run();
    void performChanges();
    void answerQueries();
    void accept();
    void read();
    void closeConnection();
    void setConnected(bool connected);

    const Identity m_identity;
    const Socket m_discovery;
    const Socket m_doorbell;  // a datagram to it wakes the thread

    // Only the instrument's thread uses these.
    std::optional<Socket> m_listener;
    std::shared_ptr<Connection> m_connection;
    std::vector<char> m_buffer;
    bool m_discoverable = true;
    bool m_reading = true;
    bool m_running = true;

    const Endpoint m_service;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::packaged_task<void()>> m_changes;  // guarded by m_lock
    std::size_t m_queryCount = 0;                       // guarded by m_lock
    bool m_connected = false;                           // guarded by m_lock

    std::thread m_thread;
};

}  // namespace sim
