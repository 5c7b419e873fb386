#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace platform {

// Readies the system's sockets for the rest of the process's life. To be called before anything else here.
[[nodiscard]] bool startSockets();

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // the first octet is the most significant byte; 0 is every local address
    std::uint16_t port = 0;

    bool operator==(const Ipv4Endpoint&) const = default;
};

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

struct SocketResult {
    enum class Status { Done, WouldBlock, Failed };

    Status status = Status::Done;
    std::size_t count = 0;   // the bytes moved, when done
    int error = 0;           // the system's code, when failed
    bool truncated = false;  // the datagram received was longer than the buffer, which holds its first bytes
};

// Owns an IPv4 socket, or none. The socket never blocks, raises no signal and is not inherited by child
// processes. One thread may receive while another sends; nobody may use it while it is replaced or destroyed.
class Socket {
public:
    Socket() = default;
    Socket(Socket&& other) noexcept : m_handle(std::exchange(other.m_handle, kNoSocket)) {}
    Socket& operator=(Socket other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    ~Socket();

    SocketHandle handle() const { return m_handle; }

    // Becomes a UDP socket on `address`, and returns the port that the system picked.
    std::optional<std::uint16_t> bindUdp(std::uint32_t address = 0);
    // Becomes a TCP socket without Nagle's algorithm and begins to connect. While the result is WouldBlock,
    // awaitConnect() gives the next.
    SocketResult beginConnect(const Ipv4Endpoint& peer);
    SocketResult awaitConnect(std::chrono::milliseconds timeout) const;

    // A count of 0 is the end of a stream, or an empty datagram. A datagram that is too long is cut to fit and
    // marked truncated, and the rest of it is lost; what a stream holds beyond the buffer waits for the next read.
    SocketResult receive(std::span<std::uint8_t> buffer) const;
    // May take only the first of the bytes.
    SocketResult send(std::span<const std::uint8_t> bytes) const;
    SocketResult sendTo(const Ipv4Endpoint& peer, std::span<const std::uint8_t> datagram) const;
    // Returns when send() is worth another try, or after `timeout`.
    void awaitWritable(std::chrono::milliseconds timeout) const;

private:
    explicit Socket(SocketHandle handle) : m_handle(handle) {}

    SocketHandle m_handle = kNoSocket;
};

struct SocketEvents {
    bool readable = false;  // also when the stream has ended or failed
    bool writable = false;
    bool exception = false;  // out-of-band data
};

struct SocketWatch {
    SocketHandle handle = kNoSocket;
    SocketEvents wanted;
    SocketEvents ready;
};

// Waits for several sockets at once, in a way that another thread can cut short.
class SocketSelector {
public:
    // How many sockets may be watched for each of the three events.
    static constexpr std::size_t kCapacity = 64;

    // When the system has no handle left for it, wake() has no effect.
    SocketSelector();
    ~SocketSelector();
    SocketSelector(const SocketSelector&) = delete;
    SocketSelector& operator=(const SocketSelector&) = delete;

    // Fills in `ready` and counts the watches that have an event: none after the time-out or a wake-up, and now
    // and then for no reason. Each socket is named once and stays open meanwhile. One thread at a time.
    SocketResult wait(std::span<SocketWatch> watches, std::chrono::milliseconds timeout) const;
    // Ends the running wait, or else the next. Any thread.
    void wake() const;

private:
    SocketHandle m_wakeUp = kNoSocket;
};

}  // namespace platform
