#include "simulator/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace sim {
namespace {

#ifdef _WIN32
using Native = SOCKET;
using Length = int;
constexpr int kSendFlags = 0;
constexpr int kBothDirections = SD_BOTH;
constexpr int kWouldBlock = WSAEWOULDBLOCK;
const auto closeNative = closesocket;
const auto pollNative = WSAPoll;
const auto processId = GetCurrentProcessId;

int lastError() {
    return WSAGetLastError();
}

void startSockets() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

// Wine 8 binds an IPv4 datagram socket to every address when it is asked for one like 127.1.2.3, so that only one
// instrument could have the discovery port. The same address mapped into IPv6 is bound as asked.
int udpFamily() {
    const SOCKET probe = socket(AF_INET6, SOCK_DGRAM, 0);
    return probe != INVALID_SOCKET && closesocket(probe) == 0 ? AF_INET6 : AF_INET;
}

void prepare(Native socket) {
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}
#else
using Native = int;
using Length = std::size_t;
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kBothDirections = SHUT_RDWR;
constexpr int kWouldBlock = EWOULDBLOCK;
const auto closeNative = close;
const auto pollNative = poll;
const auto processId = getpid;

int lastError() {
    return errno;
}

void startSockets() {}

int udpFamily() {
    return AF_INET;
}

void prepare(Native socket) {
    fcntl(socket, F_SETFL, O_NONBLOCK);
    fcntl(socket, F_SETFD, FD_CLOEXEC);
}
#endif

constexpr int kForever = -1;

Native native(std::intptr_t handle) {
    return static_cast<Native>(handle);
}

void check(bool succeeded, const char* what, const Endpoint& local) {
    if (!succeeded) {
        const int error = lastError();
        throw std::system_error(error, std::system_category(),
                                what + (' ' + toText(local.address)) + ':' + std::to_string(local.port));
    }
}

void setOption(Native socket, int level, int option, int value) {
    setsockopt(socket, level, option, reinterpret_cast<const char*>(&value), sizeof(value));
}

// An IPv4 endpoint in the form that a socket of either family takes.
class SocketAddress {
public:
    explicit SocketAddress(int family, const Endpoint& endpoint = {})
        : size(family == AF_INET ? sizeof(m_v4) : sizeof(m_v6)), m_family(family) {
        m_v4.sin_family = AF_INET;
        m_v6.sin6_family = AF_INET6;
        m_v6.sin6_addr.s6_addr[10] = m_v6.sin6_addr.s6_addr[11] = 0xFF;
        port() = htons(endpoint.port);
        std::memcpy(octets(), endpoint.address.data(), endpoint.address.size());
    }

    Endpoint endpoint() {
        Endpoint endpoint{.port = ntohs(port())};
        std::memcpy(endpoint.address.data(), octets(), endpoint.address.size());
        return endpoint;
    }
    sockaddr* get() {
        return m_family == AF_INET ? reinterpret_cast<sockaddr*>(&m_v4) : reinterpret_cast<sockaddr*>(&m_v6);
    }

    socklen_t size;

private:
    std::uint16_t& port() { return m_family == AF_INET ? m_v4.sin_port : m_v6.sin6_port; }
    void* octets() { return m_family == AF_INET ? static_cast<void*>(&m_v4.sin_addr) : &m_v6.sin6_addr.s6_addr[12]; }

    int m_family;
    sockaddr_in m_v4{};
    sockaddr_in6 m_v6{};
};

std::optional<std::size_t> bytesMoved(std::ptrdiff_t result) {
    if (result > 0) {
        return static_cast<std::size_t>(result);
    }
    return result < 0 && lastError() == kWouldBlock ? std::optional<std::size_t>(0) : std::nullopt;
}

bool waitFor(Native socket, short events, std::chrono::milliseconds patience) {
    pollfd entry{socket, events, 0};
    return pollNative(&entry, 1, static_cast<int>(patience.count())) > 0;
}

}  // namespace

std::string toText(const Address& address) {
    std::string text;
    for (const std::uint8_t octet : address) {
        text += (text.empty() ? "" : ".") + std::to_string(octet);
    }
    return text;
}

std::optional<Address> parseAddress(const std::string& text) {
    Address address;
    return inet_pton(AF_INET, text.c_str(), address.data()) == 1 ? std::optional(address) : std::nullopt;
}

Address nextLoopbackAddress() {
    // Octets run from 1 to 254, which also leaves 127.0.0.x to others.
    const auto octet = [](unsigned number) { return static_cast<std::uint8_t>(1 + number % 254); };
    static std::atomic<unsigned> handedOut = 0;
    const auto process = static_cast<unsigned>(processId());
    return {127, octet(process / 254), octet(process), octet(handedOut++)};
}

Socket::Socket(std::intptr_t handle, int family) : m_handle(handle), m_family(family) {
    prepare(native(m_handle));
}

Socket::Socket(Socket&& other) noexcept : m_handle(std::exchange(other.m_handle, kClosed)), m_family(other.m_family) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    std::swap(m_handle, other.m_handle);
    std::swap(m_family, other.m_family);
    return *this;
}

Socket::~Socket() {
    if (m_handle != kClosed) {
        closeNative(native(m_handle));
    }
}

Socket Socket::bind(int family, int type, const Endpoint& local) {
    const auto handle = static_cast<std::intptr_t>(socket(family, type, 0));
    check(handle != kClosed, "no socket for", local);
    Socket result(handle, family);
    if (family == AF_INET6) {
        setOption(native(handle), IPPROTO_IPV6, IPV6_V6ONLY, 0);
    }
    if (type == SOCK_STREAM) {
        setOption(native(handle), SOL_SOCKET, SO_REUSEADDR, 1);
    }
    SocketAddress address(family, local);
    check(::bind(native(handle), address.get(), address.size) == 0, "cannot bind", local);
    return result;
}

Socket Socket::bindUdp(const Endpoint& local) {
    startSockets();
    return bind(udpFamily(), SOCK_DGRAM, local);
}

Socket Socket::listenTcp(const Endpoint& local, int backlog) {
    startSockets();
    Socket result = bind(AF_INET, SOCK_STREAM, local);
    check(listen(native(result.m_handle), backlog) == 0, "cannot listen on", local);
    return result;
}

Endpoint Socket::localEndpoint() const {
    SocketAddress address(m_family);
    getsockname(native(m_handle), address.get(), &address.size);
    return address.endpoint();
}

std::optional<Socket> Socket::accept() const {
    const auto handle = static_cast<std::intptr_t>(::accept(native(m_handle), nullptr, nullptr));
    if (handle == kClosed) {
        return std::nullopt;
    }
    setOption(native(handle), IPPROTO_TCP, TCP_NODELAY, 1);
    return Socket(handle, m_family);
}

std::optional<std::size_t> Socket::receive(std::span<char> buffer) const {
    return bytesMoved(recv(native(m_handle), buffer.data(), static_cast<Length>(buffer.size()), 0));
}

std::optional<std::size_t> Socket::send(std::string_view bytes) const {
    return bytesMoved(::send(native(m_handle), bytes.data(), static_cast<Length>(bytes.size()), kSendFlags));
}

void Socket::shutDown() const {
    shutdown(native(m_handle), kBothDirections);
}

std::optional<std::string> Socket::receiveFrom(Endpoint& sender) const {
    std::array<char, 2048> buffer;
    SocketAddress address(m_family);
    const std::ptrdiff_t size =
        recvfrom(native(m_handle), buffer.data(), static_cast<Length>(buffer.size()), 0, address.get(), &address.size);
    if (size < 0) {
        return std::nullopt;
    }
    sender = address.endpoint();
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

void Socket::sendTo(const Endpoint& receiver, std::string_view datagram) const {
    SocketAddress address(m_family, receiver);
    sendto(native(m_handle), datagram.data(), static_cast<Length>(datagram.size()), 0, address.get(), address.size);
}

void Socket::keepReadable(std::span<const Socket*> sockets) {
    std::vector<pollfd> entries;
    entries.reserve(sockets.size());
    for (const Socket* socket : sockets) {
        if (socket != nullptr) {
            entries.push_back({native(socket->m_handle), POLLIN, 0});
        }
    }
    pollNative(entries.data(), entries.size(), kForever);
    auto entry = entries.begin();
    for (const Socket*& socket : sockets) {
        if (socket != nullptr && (entry++)->revents == 0) {
            socket = nullptr;
        }
    }
}

bool Socket::waitUntilReadable(std::chrono::milliseconds patience) const {
    return waitFor(native(m_handle), POLLIN, patience);
}

bool Socket::waitUntilWritable(std::chrono::milliseconds patience) const {
    return waitFor(native(m_handle), POLLOUT, patience);
}

}  // namespace sim
