#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The simulator's own thin layer over the sockets of either system.
namespace sim {

// The first octet comes first, as the library takes an address.
using Address = std::array<std::uint8_t, 4>;

std::string toText(const Address& address);
std::optional<Address> parseAddress(const std::string& text);

// An address in 127.0.0.0/8 from a block that belongs to this process, so that programs can run side by side.
// The block's addresses are handed out in turn.
Address nextLoopbackAddress();

struct Endpoint {
    Address address = {};
    std::uint16_t port = 0;
};

// An open socket that never blocks. What makes one throws std::system_error when it cannot.
class Socket {
public:
    // With port 0 the system picks one.
    static Socket bindUdp(const Endpoint& local);
    static Socket listenTcp(const Endpoint& local, int backlog = 128);

    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    ~Socket();

    Endpoint localEndpoint() const;

    // Empty when no connection is waiting.
    std::optional<Socket> accept() const;
    // Both return how many bytes they moved, which may be none. Empty when the connection has ended.
    std::optional<std::size_t> receive(std::span<char> buffer) const;
    std::optional<std::size_t> send(std::string_view bytes) const;
    void shutDown() const;

    // Empty when no datagram is waiting.
    std::optional<std::string> receiveFrom(Endpoint& sender) const;
    void sendTo(const Endpoint& receiver, std::string_view datagram) const;

    // Waits for one of `sockets`, of which any may be null, to become readable, and nulls those that are not.
    static void keepReadable(std::span<const Socket*> sockets);
    bool waitUntilReadable(std::chrono::milliseconds patience) const;
    bool waitUntilWritable(std::chrono::milliseconds patience) const;

private:
    static constexpr std::intptr_t kClosed = -1;

    Socket(std::intptr_t handle, int family);
    static Socket bind(int family, int type, const Endpoint& local);

    std::intptr_t m_handle;
    int m_family;
};

}  // namespace sim
