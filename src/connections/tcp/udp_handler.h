#pragma once

#include "connections/tcp/reactor.h"
#include "platform/socket.h"

class CPorts;
class HandlerRepository;

// Reads the replies to discovery queries, and makes a connection for each new instrument that the library serves.
// It lives on the "IP Ports" task, registered with the reactor from construction to destruction.
class UDPHandlerCommDll final : public EventHandler {
public:
    // All four outlive the handler.
    UDPHandlerCommDll(const platform::Socket& socket, const CPorts& ports, Reactor& reactor,
                      HandlerRepository& repository);
    ~UDPHandlerCommDll() override;

    void HandleEvent(platform::SocketHandle handle, EventMask event) override;
    platform::SocketHandle GetHandle() const override { return m_socket.handle(); }

    void HandleInput();
    // The handler registers for reading only, so the reactor calls none of these. The last two end its
    // registration and leave the deletion to the task that owns it.
    void HandleOutput() {}
    void HandleClose();
    void HandleExcept() { HandleClose(); }

private:
    const platform::Socket& m_socket;
    const CPorts& m_ports;
    Reactor& m_reactor;
    HandlerRepository& m_repository;
};
