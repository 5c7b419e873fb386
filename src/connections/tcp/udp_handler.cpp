#include "connections/tcp/udp_handler.h"

#include <array>
#include <memory>

#include "connections/ports.h"
#include "connections/tcp/discovery.h"
#include "connections/tcp/handler_repository.h"
#include "connections/tcp/tcp_handler.h"
#include "runtime/log/elm_log.h"

UDPHandlerCommDll::UDPHandlerCommDll(const platform::Socket& socket, const CPorts& ports, Reactor& reactor,
                                     HandlerRepository& repository)
    : m_socket(socket), m_ports(ports), m_reactor(reactor), m_repository(repository) {
    // The first socket of a run always finds room.
    static_cast<void>(m_reactor.RegisterHandler(*this, READ_EVENT));
}

UDPHandlerCommDll::~UDPHandlerCommDll() {
    HandleClose();
}

void UDPHandlerCommDll::HandleEvent(platform::SocketHandle /*handle*/, EventMask event) {
    if ((event & READ_EVENT) != 0) {
        HandleInput();
    } else if ((event & WRITE_EVENT) != 0) {
        HandleOutput();
    } else if ((event & EXCEPT_EVENT) != 0) {
        HandleExcept();
    }
}

void UDPHandlerCommDll::HandleClose() {
    m_reactor.RemoveHandler(*this, READ_EVENT);
}

void UDPHandlerCommDll::HandleInput() {
    // A failed read counts as an empty one. Windows fails one for each query that met a closed port.
    std::array<std::uint8_t, kDiscoveryReplySize> datagram{};
    const platform::SocketResult received = m_socket.receive(datagram);
    // A datagram longer than a reply is none, however it begins.
    if (received.truncated) {
        return;
    }
    const std::optional<T_DiscoveryReply> reply = parseDiscoveryReply(ByteSpan(datagram).first(received.count));
    if (!reply || !MatchInstrumentFilter(reply->info, m_ports.GetFilters())) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_repository.Refresh(reply->address, now)) {
        return;
    }

    ELM(ELM_LOG, "Disovered device with SN %s", reply->serialNumber);
    ELM(ELM_LOG, "  IP adress: %s", reply->info.IPAddress);
    ELM(ELM_LOG, "  port %i", reply->address.port);
    m_repository.Add(
        {reply->address, std::make_unique<TcpHandlerCommDll>(*reply, m_ports, m_reactor, m_repository), now});
}
