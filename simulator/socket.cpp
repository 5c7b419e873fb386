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

void switchOn(Native socket, int level, int option) {
    const int on = 1;
    setsockopt(socket, level, option, reinterpret_cast<const char*>(&on), sizeof(on));
}

class SocketAddress {
public:
    explicit SocketAddress(const Endpoint& endpoint = {}) {
        m_address.sin_family = AF_INET;
        m_address.sin_port = htons(endpoint.port);
        std::memcpy(&m_address.sin_addr, endpoint.address.data(), endpoint.address.size());
    }

    Endpoint endpoint() const {
        Endpoint endpoint{.port = ntohs(m_address.sin_port)};
        std::memcpy(endpoint.address.data(), &m_address.sin_addr, endpoint.address.size());
        return endpoint;
    }
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&m_address); }

    socklen_t size = sizeof(sockaddr_in);

private:
    sockaddr_in m_address{};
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

Socket::Socket(std::intptr_t handle) : m_handle(handle) {
    prepare(native(m_handle));
}

Socket::Socket(Socket&& other) noexcept : m_handle(std::exchange(other.m_handle, kClosed)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    std::swap(m_handle, other.m_handle);
    return *this;
}

Socket::~Socket() {
    if (m_handle != kClosed) {
        closeNative(native(m_handle));
    }
}

Socket Socket::bind(int type, const Endpoint& local) {
    startSockets();
    const auto handle = static_cast<std::intptr_t>(socket(AF_INET, type, 0));
    check(handle != kClosed, "no socket for", local);
    Socket result(handle);
    if (type == SOCK_STREAM) {
        switchOn(native(handle), SOL_SOCKET, SO_REUSEADDR);
    }
    SocketAddress address(local);
    check(::bind(native(handle), address.get(), address.size) == 0, "cannot bind", local);
    return result;
}

Socket Socket::bindUdp(const Endpoint& local) {
    return bind(SOCK_DGRAM, local);
}

Socket Socket::listenTcp(const Endpoint& local, int backlog) {
    Socket result = bind(SOCK_STREAM, local);
    check(listen(native(result.m_handle), backlog) == 0, "cannot listen on", local);
    return result;
}

Endpoint Socket::localEndpoint() const {
    SocketAddress address;
    getsockname(native(m_handle), address.get(), &address.size);
    return address.endpoint();
}

std::optional<Socket> Socket::accept() const {
    const auto handle = static_cast<std::intptr_t>(::accept(native(m_handle), nullptr, nullptr));
    if (handle == kClosed) {
        return std::nullopt;
    }
    switchOn(native(handle), IPPROTO_TCP, TCP_NODELAY);
    return Socket(handle);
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
    SocketAddress address;
    const std::ptrdiff_t size =
        recvfrom(native(m_handle), buffer.data(), static_cast<Length>(buffer.size()), 0, address.get(), &address.size);
    if (size < 0) {
        return std::nullopt;
    }
    sender = address.endpoint();
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

void Socket::sendTo(const Endpoint& receiver, std::string_view datagram) const {
    SocketAddress address(receiver);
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
