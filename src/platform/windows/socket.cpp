#include "platform/socket.h"

// Room for the selector's own socket beside those that it watches.
#define FD_SETSIZE 65
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace platform {
namespace {

static_assert(FD_SETSIZE > SocketSelector::kCapacity);

using Status = SocketResult::Status;

// Windows buffers a whole send or none of it, so a long one would take its length in kernel memory.
constexpr std::size_t kLongestTransfer = 1 << 20;

SOCKET native(SocketHandle handle) {
    return static_cast<SOCKET>(handle);
}

SocketHandle openSocket(int type) {
    const SOCKET socket = WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket != INVALID_SOCKET) {
        u_long nonBlocking = 1;
        ioctlsocket(socket, FIONBIO, &nonBlocking);
    }
    return static_cast<SocketHandle>(socket);
}

sockaddr_in toNative(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

sockaddr* generic(sockaddr_in& address) {
    return reinterpret_cast<sockaddr*>(&address);
}

// Binds to a port of the system's choice and completes `local` with it.
bool bindAnyPort(SocketHandle handle, sockaddr_in& local) {
    int size = sizeof(local);
    return bind(native(handle), generic(local), size) == 0 && getsockname(native(handle), generic(local), &size) == 0;
}

int transferLength(std::span<const std::uint8_t> bytes) {
    return static_cast<int>(std::min(bytes.size(), kLongestTransfer));
}

SocketResult resultOf(int returned) {
    if (returned != SOCKET_ERROR) {
        return {Status::Done, static_cast<std::size_t>(returned)};
    }
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK ? SocketResult{Status::WouldBlock} : SocketResult{Status::Failed, 0, error};
}

class SocketSet {
public:
    void add(SocketHandle handle, bool wanted = true) {
        if (wanted && m_set.fd_count < FD_SETSIZE) {
            m_set.fd_array[m_set.fd_count++] = native(handle);
        }
    }
    bool contains(SocketHandle handle) const {
        const std::span<const SOCKET> members(m_set.fd_array, m_set.fd_count);
        return std::ranges::find(members, native(handle)) != members.end();
    }
    fd_set* get() { return &m_set; }

private:
    fd_set m_set{};
};

struct SocketSets {
    // Leaves in each set the sockets that have its event.
    SocketResult select(std::chrono::milliseconds timeout) {
        timeval limit{static_cast<long>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000 * 1000)};
        return resultOf(::select(0, readable.get(), writable.get(), exception.get(), &limit));
    }

    SocketSet readable;
    SocketSet writable;
    SocketSet exception;
};

}  // namespace

bool startSockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Socket::~Socket() {
    if (m_handle != kNoSocket) {
        closesocket(native(m_handle));
    }
}

std::optional<std::uint16_t> Socket::bindUdp(std::uint32_t address) {
    *this = Socket(openSocket(SOCK_DGRAM));
    sockaddr_in local = toNative({address, 0});
    if (!bindAnyPort(m_handle, local)) {
        return std::nullopt;
    }
    return ntohs(local.sin_port);
}

SocketResult Socket::beginConnect(const Ipv4Endpoint& peer) {
    const SocketHandle handle = openSocket(SOCK_STREAM);
    if (handle == kNoSocket) {
        return {Status::Failed, 0, WSAGetLastError()};
    }
    *this = Socket(handle);
    const BOOL on = TRUE;
    setsockopt(native(m_handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
    sockaddr_in address = toNative(peer);
    return resultOf(connect(native(m_handle), generic(address), sizeof(address)));
}

SocketResult Socket::awaitConnect(std::chrono::milliseconds timeout) const {
    // A connect that fails makes the socket exceptional, not writable.
    SocketSets sets;
    sets.writable.add(m_handle);
    sets.exception.add(m_handle);
    const SocketResult waited = sets.select(timeout);
    if (waited.status != Status::Done) {
        return waited;
    }
    if (waited.count == 0) {
        return {Status::WouldBlock};
    }
    int error = 0;
    int size = sizeof(error);
    getsockopt(native(m_handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    return {error == 0 && sets.writable.contains(m_handle) ? Status::Done : Status::Failed, 0, error};
}

SocketResult Socket::receive(std::span<std::uint8_t> buffer) const {
    const SocketResult result =
        resultOf(recv(native(m_handle), reinterpret_cast<char*>(buffer.data()), transferLength(buffer), 0));
    // This error comes with a buffer full of the datagram's first bytes.
    return result.error == WSAEMSGSIZE ? SocketResult{Status::Done, buffer.size(), 0, true} : result;
}

SocketResult Socket::send(std::span<const std::uint8_t> bytes) const {
    return resultOf(::send(native(m_handle), reinterpret_cast<const char*>(bytes.data()), transferLength(bytes), 0));
}

SocketResult Socket::sendTo(const Ipv4Endpoint& peer, std::span<const std::uint8_t> datagram) const {
    sockaddr_in address = toNative(peer);
    return resultOf(sendto(native(m_handle), reinterpret_cast<const char*>(datagram.data()), transferLength(datagram),
                           0, generic(address), sizeof(address)));
}

void Socket::awaitWritable(std::chrono::milliseconds timeout) const {
    SocketSets sets;
    sets.writable.add(m_handle);
    sets.select(timeout);
}

// select() waits for nothing but sockets, so a wake-up is a datagram that a loopback socket sends to itself.
SocketSelector::SocketSelector() : m_wakeUp(openSocket(SOCK_DGRAM)) {
    sockaddr_in self = toNative({INADDR_LOOPBACK, 0});
    if (m_wakeUp != kNoSocket &&
        (!bindAnyPort(m_wakeUp, self) || connect(native(m_wakeUp), generic(self), sizeof(self)) != 0)) {
        closesocket(native(std::exchange(m_wakeUp, kNoSocket)));
    }
}

SocketSelector::~SocketSelector() {
    if (m_wakeUp != kNoSocket) {
        closesocket(native(m_wakeUp));
    }
}

SocketResult SocketSelector::wait(std::span<SocketWatch> watches, std::chrono::milliseconds timeout) const {
    SocketSets sets;
    sets.readable.add(m_wakeUp, m_wakeUp != kNoSocket);
    for (const SocketWatch& watch : watches) {
        sets.readable.add(watch.handle, watch.wanted.readable);
        sets.writable.add(watch.handle, watch.wanted.writable);
        sets.exception.add(watch.handle, watch.wanted.exception);
    }

    const SocketResult waited = sets.select(timeout);
    if (waited.status == Status::Failed) {
        return waited;
    }
    if (sets.readable.contains(m_wakeUp)) {
        char ignored = 0;
        while (recv(native(m_wakeUp), &ignored, sizeof(ignored), 0) > 0) {
        }
    }

    SocketResult result;
    for (SocketWatch& watch : watches) {
        watch.ready = {sets.readable.contains(watch.handle), sets.writable.contains(watch.handle),
                       sets.exception.contains(watch.handle)};
        result.count += watch.ready.readable || watch.ready.writable || watch.ready.exception ? 1 : 0;
    }
    return result;
}

void SocketSelector::wake() const {
    const char anything = 0;
    ::send(native(m_wakeUp), &anything, sizeof(anything), 0);
}

}  // namespace platform
