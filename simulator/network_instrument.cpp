#include "simulator/network_instrument.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace sim {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

constexpr std::size_t kReadSize = 256 << 10;
// A host that takes no byte for this long has lost its connection, and holds the instrument up no longer.
constexpr auto kWritePatience = 30s;

// The magic, padded to 18 bytes, and version 1. The port for the reply follows.
constexpr std::string_view kQueryStart = "QORQUERY\0\0\0\0\0\0\0\0\0\0\1\0"sv;
constexpr std::size_t kQuerySize = kQueryStart.size() + sizeof(std::uint16_t);

// Another process may have been given the same block of addresses.
Socket bindFreeLoopbackAddress() {
    for (int attemptsLeft = 254;; --attemptsLeft) {
        try {
            return Socket::bindUdp({nextLoopbackAddress(), kDiscoveryPort});
        } catch (const std::system_error&) {
            if (attemptsLeft == 0) {
                throw;
            }
        }
    }
}

}  // namespace

std::string discoveryReply(const Identity& identity, const Endpoint& service) {
    std::string reply(168, '\0');
    const auto put = [&reply](std::size_t offset, std::size_t width, const std::string& bytes) {
        bytes.copy(&reply[offset], width);
    };
    put(0, 13, "QORINSTRUMENT");
    put(24, 4, {service.address.rbegin(), service.address.rend()});
    put(28, 2, littleEndian32(service.port));
    put(32, 17, identity.serialNumber);
    put(59, 1, littleEndian32(identity.useTls));
    put(64, 32, identity.firmwareVersion);
    put(96, 6, {identity.mac.begin(), identity.mac.end()});
    put(102, 1, littleEndian32(identity.family));
    put(103, 1, littleEndian32(identity.subfamily));
    if (identity.extended) {
        put(49, 1, "\xAB");
        put(50, 4, littleEndian32(static_cast<std::uint32_t>(identity.internalNumber)));
        put(54, 4, littleEndian32(identity.catalogNumber));
        put(58, 1, littleEndian32(identity.appType));
        put(104, 64, identity.name);
    }
    return reply;
}

// Shared by the instrument's thread, which reads, and whoever sends.
class NetworkInstrument::Connection {
public:
    explicit Connection(Socket socket) : m_socket(std::move(socket)) {}

    const Socket& socket() const { return m_socket; }
    bool ended() const { return m_ended; }

    void end() {
        m_ended = true;
        m_socket.shutDown();
    }

    bool write(std::string_view bytes) {
        auto deadline = std::chrono::steady_clock::time_point::max();
        while (!bytes.empty() && !m_ended) {
            const std::optional<std::size_t> sent = m_socket.send(bytes);
            if (!sent || (*sent == 0 && std::chrono::steady_clock::now() > deadline)) {
                end();
            } else if (*sent == 0) {
                deadline = std::min(deadline, std::chrono::steady_clock::now() + kWritePatience);
                m_socket.waitUntilWritable(50ms);  // not every system ends this wait for end()
            } else {
                deadline = std::chrono::steady_clock::time_point::max();
                bytes.remove_prefix(*sent);
            }
        }
        return bytes.empty();
    }

private:
    const Socket m_socket;
    std::atomic<bool> m_ended = false;
};

NetworkInstrument::NetworkInstrument(Identity identity)
    : NetworkInstrument(std::move(identity), bindFreeLoopbackAddress(), 0) {}

NetworkInstrument::NetworkInstrument(Identity identity, const Endpoint& service)
    : NetworkInstrument(std::move(identity), Socket::bindUdp({service.address, kDiscoveryPort}), service.port) {}

NetworkInstrument::NetworkInstrument(Identity identity, Socket discovery, std::uint16_t port)
    : m_identity(std::move(identity)),
      m_discovery(std::move(discovery)),
      m_doorbell(Socket::bindUdp({m_discovery.localEndpoint().address})),
      m_listener(Socket::listenTcp({m_discovery.localEndpoint().address, port})),
      m_buffer(kReadSize),
      m_service(m_listener->localEndpoint()),
      m_thread([this] { run(); }) {}

NetworkInstrument::~NetworkInstrument() {
    perform([this] { m_running = false; });
    m_thread.join();
}

void NetworkInstrument::setDiscoverable(bool answersQueries) {
    perform([&] { m_discoverable = answersQueries; });
}

void NetworkInstrument::setListening(bool acceptsConnections) {
    perform([&] {
        if (!acceptsConnections) {
            m_listener.reset();
        } else if (!m_listener) {
            m_listener = Socket::listenTcp(m_service);
        }
    });
}

void NetworkInstrument::setReading(bool reads) {
    perform([&] { m_reading = reads; });
}

void NetworkInstrument::hangUp() {
    perform([this] { closeConnection(); });
}

void NetworkInstrument::awaitIdle() {
    perform([] {});
}

bool NetworkInstrument::waitForQueries(std::size_t count, std::chrono::milliseconds patience) const {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, patience, [&] { return m_queryCount >= count; });
}

bool NetworkInstrument::waitUntilConnected(bool connected, std::chrono::milliseconds patience) const {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, patience, [&] { return m_connected == connected; });
}

std::size_t NetworkInstrument::queryCount() const {
    const std::lock_guard lock(m_lock);
    return m_queryCount;
}

void NetworkInstrument::perform(std::function<void()> change) {
    if (std::this_thread::get_id() == m_thread.get_id()) {
        change();
        return;
    }
    std::future<void> done;
    {
        const std::lock_guard lock(m_lock);
        done = m_changes.emplace_back(std::move(change)).get_future();
    }
    m_doorbell.sendTo(m_doorbell.localEndpoint(), "!");
    done.get();
}

void NetworkInstrument::run() {
    while (m_running) {
        std::array<const Socket*, 4> ready = {m_listener ? &*m_listener : nullptr,
                                              m_connection && m_reading ? &m_connection->socket() : nullptr,
                                              &m_discovery, &m_doorbell};
        Socket::keepReadable(ready);
        const auto [listener, connection, discovery, doorbell] = ready;
        if (connection != nullptr) {
            read();
        }
        if (listener != nullptr) {
            accept();
        }
        if (discovery != nullptr) {
            answerQueries();
        }
        if (doorbell != nullptr) {
            performChanges();
        }
    }
    closeConnection();
}

void NetworkInstrument::performChanges() {
    Endpoint sender;
    m_doorbell.receiveFrom(sender);
    // The host's connect returns before the accept, and a change is meant for that connection too.
    accept();

    std::vector<std::packaged_task<void()>> changes;
    {
        const std::lock_guard lock(m_lock);
        changes.swap(m_changes);
    }
    for (auto& change : changes) {
        change();
    }
}

void NetworkInstrument::answerQueries() {
    Endpoint host;
    while (const std::optional<std::string> query = m_discovery.receiveFrom(host)) {
        if (query->size() != kQuerySize || !query->starts_with(kQueryStart)) {
            continue;
        }
        if (m_discoverable) {
            host.port = static_cast<std::uint16_t>(fromLittleEndian32(query->substr(kQueryStart.size()) + '\0' + '\0'));
            m_discovery.sendTo(host, discoveryReply(m_identity, m_service));
        }
        const std::lock_guard lock(m_lock);
        ++m_queryCount;
        m_changed.notify_all();
    }
}

void NetworkInstrument::accept() {
    while (std::optional<Socket> socket = m_listener ? m_listener->accept() : std::nullopt) {
        closeConnection();
        m_connection = std::make_shared<Connection>(std::move(*socket));
        connect({[connection = m_connection](std::string_view bytes) { return connection->write(bytes); },
                 [connection = m_connection] { connection->end(); }});
        setConnected(true);
    }
}

void NetworkInstrument::read() {
    const std::optional<std::size_t> size = m_connection->socket().receive(m_buffer);
    if (size) {
        receive({m_buffer.data(), *size});
    }
    // A handler may have hung up.
    if (!size || (m_connection && m_connection->ended())) {
        closeConnection();
    }
}

void NetworkInstrument::closeConnection() {
    if (m_connection) {
        m_connection->end();
        disconnect();
        m_connection.reset();
        setConnected(false);
    }
}

void NetworkInstrument::setConnected(bool connected) {
    const std::lock_guard lock(m_lock);
    m_connected = connected;
    m_changed.notify_all();
}

}  // namespace sim
