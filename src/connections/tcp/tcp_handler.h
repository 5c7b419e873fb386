#pragma once

#include <atomic>

#include "connections/connections.h"
#include "connections/tcp/discovery.h"
#include "connections/tcp/reactor.h"
#include "platform/socket.h"

class CPorts;
class HandlerRepository;

// The connection to one instrument on the network, and the handler of its socket. Host threads connect, write and
// close under the in-use lock. The "IP Ports" task makes the connection, reads its socket and deletes it.
class TcpHandlerCommDll final : public EventHandler, public CConnections {
public:
    // Attaches the connection and reports it. `repository` is to own it; the other two outlive it.
    TcpHandlerCommDll(const T_DiscoveryReply& reply, const CPorts& ports, Reactor& reactor,
                      HandlerRepository& repository);
    // Reports the removal.
    ~TcpHandlerCommDll() override;

    // Blocks while it connects. An instrument that cannot be reached is detached and reported as removed, though the
    // connection lives on until the instrument falls silent. One for which the reactor has no room stays listed.
    E_Error Init() override;
    E_Error DeInit() override;

    // When the socket has ended, the connection has its repository remove it.
    void HandleEvent(platform::SocketHandle handle, EventMask event) override;
    platform::SocketHandle GetHandle() const override { return m_handle; }
    bool TryRetire() override;

private:
    // Blocks for as long as the instrument does not read.
    bool Write(ByteSpan bytes) override;

    bool Connect();
    bool StartReading();
    // False when the socket has ended.
    bool Read();
    void SetSocket(platform::Socket socket);

    const platform::Ipv4Endpoint m_address;
    const CPorts& m_ports;
    Reactor& m_reactor;
    HandlerRepository& m_repository;

    platform::Socket m_socket;  // replaced under the in-use lock, and only while it is not registered
    std::atomic<platform::SocketHandle> m_handle = platform::kNoSocket;  // that of m_socket, for any thread
};
