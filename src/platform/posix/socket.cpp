#include "platform/socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace platform {
namespace {

using Status = SocketResult::Status;

int descriptor(SocketHandle handle) {
    return static_cast<int>(handle);
}

SocketHandle openSocket(int type) {
    return socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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

SocketResult failure(int error) {
    const bool passing = error == EAGAIN || error == EINTR || error == EINPROGRESS;
    return passing ? SocketResult{Status::WouldBlock} : SocketResult{Status::Failed, 0, error};
}

SocketResult resultOf(ssize_t returned) {
    return returned >= 0 ? SocketResult{Status::Done, static_cast<std::size_t>(returned)} : failure(errno);
}

bool pollWritable(SocketHandle handle, std::chrono::milliseconds timeout) {
    pollfd entry{descriptor(handle), POLLOUT, 0};
    return poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

bool startSockets() {
    return true;
}

Socket::~Socket() {
    if (m_handle != kNoSocket) {
        close(descriptor(m_handle));
    }
}

std::optional<std::uint16_t> Socket::bindUdp(std::uint32_t address) {
    *this = Socket(openSocket(SOCK_DGRAM));
    sockaddr_in local = toNative({address, 0});
    socklen_t size = sizeof(local);
    if (bind(descriptor(m_handle), generic(local), size) != 0 ||
        getsockname(descriptor(m_handle), generic(local), &size) != 0) {
        return std::nullopt;
    }
    return ntohs(local.sin_port);
}

SocketResult Socket::beginConnect(const Ipv4Endpoint& peer) {
    const SocketHandle handle = openSocket(SOCK_STREAM);
    if (handle == kNoSocket) {
        return {Status::Failed, 0, errno};
    }
    *this = Socket(handle);
    const int on = 1;
    setsockopt(descriptor(m_handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in address = toNative(peer);
    return resultOf(connect(descriptor(m_handle), generic(address), sizeof(address)));
}

SocketResult Socket::awaitConnect(std::chrono::milliseconds timeout) const {
    if (!pollWritable(m_handle, timeout)) {
        return {Status::WouldBlock};
    }
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(descriptor(m_handle), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    return {error == 0 ? Status::Done : Status::Failed, 0, error};
}

SocketResult Socket::receive(std::span<std::uint8_t> buffer) const {
    // recv() tells that a datagram was cut only when given MSG_TRUNC, which makes a TCP socket throw away what it
    // reads.
    iovec bytes{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    SocketResult result = resultOf(recvmsg(descriptor(m_handle), &message, 0));
    result.truncated = result.status == Status::Done && (message.msg_flags & MSG_TRUNC) != 0;
    return result;
}

SocketResult Socket::send(std::span<const std::uint8_t> bytes) const {
    return resultOf(::send(descriptor(m_handle), bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

SocketResult Socket::sendTo(const Ipv4Endpoint& peer, std::span<const std::uint8_t> datagram) const {
    sockaddr_in address = toNative(peer);
    return resultOf(sendto(descriptor(m_handle), datagram.data(), datagram.size(), MSG_NOSIGNAL, generic(address),
                           sizeof(address)));
}

void Socket::awaitWritable(std::chrono::milliseconds timeout) const {
    pollWritable(m_handle, timeout);
}

SocketSelector::SocketSelector() : m_wakeUp(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SocketSelector::~SocketSelector() {
    if (m_wakeUp != kNoSocket) {
        close(descriptor(m_wakeUp));
    }
}

SocketResult SocketSelector::wait(std::span<SocketWatch> watches, std::chrono::milliseconds timeout) const {
    std::array<pollfd, 3 * kCapacity + 1> entries;
    if (watches.size() >= entries.size()) {
        return {Status::Failed, 0, EINVAL};
    }
    for (std::size_t i = 0; i < watches.size(); ++i) {
        const SocketEvents& wanted = watches[i].wanted;
        const int events =
            (wanted.readable ? POLLIN : 0) | (wanted.writable ? POLLOUT : 0) | (wanted.exception ? POLLPRI : 0);
        entries[i] = {descriptor(watches[i].handle), static_cast<short>(events), 0};
    }
    pollfd& wakeUp = entries[watches.size()];
    wakeUp = {descriptor(m_wakeUp), POLLIN, 0};

    if (poll(entries.data(), watches.size() + 1, static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
        return {Status::Failed, 0, errno};
    }
    if (wakeUp.revents != 0) {
        eventfd_t ignored = 0;
        eventfd_read(wakeUp.fd, &ignored);
    }

    SocketResult result;
    for (std::size_t i = 0; i < watches.size(); ++i) {
        const int events = entries[i].revents;
        if ((events & POLLNVAL) != 0) {
            return {Status::Failed, 0, EBADF};
        }
        // poll() reports a broken socket whether asked or not, so it must count as an event that was asked for.
        const bool broken = (events & (POLLERR | POLLHUP)) != 0;
        const SocketEvents& wanted = watches[i].wanted;
        watches[i].ready = {wanted.readable && (broken || (events & POLLIN) != 0),
                            wanted.writable && (broken || (events & POLLOUT) != 0),
                            wanted.exception && (broken || (events & POLLPRI) != 0)};
        result.count += events != 0 ? 1 : 0;
    }
    return result;
}

void SocketSelector::wake() const {
    eventfd_write(descriptor(m_wakeUp), 1);
}

}  // namespace platform
