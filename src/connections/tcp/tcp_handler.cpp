/*
 * Opens, reads, writes and closes the socket of one discovered instrument. A host thread connects
 * in Init(); the reactor's thread then calls HandleEvent(), which reads the bytes and hands them
 * to the protocol. Both threads use m_socket without a common lock, so it is replaced only while
 * the reactor does not watch it: before registration, or after RemoveHandler() has returned. When
 * the socket ends, the repository is asked to remove the connection, and TryRetire() makes sure
 * that no host call still uses it.
 */
#include "connections/tcp/tcp_handler.h"

#include <array>
#include <string>

#include "connections/event_message_handler.h"
#include "connections/ports.h"
#include "connections/tcp/handler_repository.h"
#include "connections/universal_connections.h"
#include "runtime/log/elm_log.h"

using platform::SocketResult;
using Status = SocketResult::Status;

namespace {

// Registration and removal must use the same mask, because the reactor drops only registrations
// with exactly the mask it is given.
constexpr EventMask kWatchedEvents = READ_EVENT | EXCEPT_EVENT | CLOSE_EVENT;

constexpr std::size_t kReadSize = 4096;
// A long answer need not pay for a wait with every read, but must not keep the other sockets waiting either.
constexpr int kReadsPerEvent = 16;

// Nothing ends another thread's wait for a socket on every system, so a connect or write that blocks looks up
// this often to see whether it should stop.
constexpr std::chrono::milliseconds kStopCheckInterval{25};
// How long the task lets such a call take to leave before it goes back to the other sockets.
constexpr std::int32_t kRetirePatienceMs = 100;

constinit std::atomic<std::uint32_t> g_nextConnectionNumber = 0;

}  // namespace

TcpHandlerCommDll::TcpHandlerCommDll(const T_DiscoveryReply& reply, const CPorts& ports, Reactor& reactor,
                                     HandlerRepository& repository)
    : CConnections(E_LinkType::LinkTCPIP, ports.GetRegistry(), "TCPIP" + std::to_string(g_nextConnectionNumber++)),
      m_address(reply.address),
      m_ports(ports),
      m_reactor(reactor),
      m_repository(repository) {
    GetProtocol().SetReaderShared();
    AddIdentifier(reply.serialNumber);
    AddIdentifier(reply.info.IPAddress);
    AddIdentifier(reply.macAddress);
    SetDevice(reply.serialNumber, reply.info);
    ELM(ELM_LOG, "Instantiating handler for device %s with IP %s port %u MAC %s", GetIdentifier(), reply.info.IPAddress,
        m_address.port, reply.macAddress);

    // Comes after the identifiers are set, since from here on other threads can find the
    // connection by them.
    GetRegistry().Attach(*this);
    m_ports.ReportInstrumentChanged(E_InstrumentChange::Attached, GetIdentifier());
}

TcpHandlerCommDll::~TcpHandlerCommDll() {
    Retire();
    if (IsOpened()) {
        DeInit();
    }
    m_ports.ReportInstrumentChanged(E_InstrumentChange::Removed, GetIdentifier());
    ELM(ELM_LOG, "Handler for %s destroyed", GetIdentifier());
}

E_Error TcpHandlerCommDll::Init() {
    ELM(ELM_LOG, "Initializing TCP handler");
    const CSemGuard inUse(GetInUseLock());
    if (IsOpened()) {
        ELM(ELM_LOG, "TCP connection already initialized. Doing nothing.");
        return E_Error::Ok;
    }

    // The device may stay silent during a long connect, which must not get the connection removed.
    // The flag is set back before the result is looked at, so a failed connection can still be
    // swept.
    SetSweepable(false);
    const bool connected = Connect();
    SetSweepable(true);
    if (!connected) {
        GetRegistry().Detach(*this);
        m_ports.ReportInstrumentChanged(E_InstrumentChange::Removed, GetIdentifier());
        return E_Error::Connection;
    }
    if (!StartReading()) {
        ELM(ELM_SEVERE, "[%s] Can't open the connection. Too many sockets are open.", GetIdentifier());
        return E_Error::Connection;
    }
    ELM(ELM_LOG, "Connection with %s established. Ready to communicate.", GetIdentifier());
    return E_Error::Ok;
}

E_Error TcpHandlerCommDll::DeInit() {
    ELM(ELM_LOG, "Deinitializing TCP handler for %s", GetIdentifier());
    const CSemGuard inUse(GetInUseLock());
    if (MarkClosed()) {
        // Must precede SetSocket(), or the reactor could still be using the socket that is
        // replaced. Waiting here with the in-use lock held causes no deadlock with TryRetire() on
        // the reactor's thread, which gives up on that lock after kRetirePatienceMs.
        m_reactor.RemoveHandler(*this, kWatchedEvents);
        SetSocket({});
        ReportLinkLost();
    }
    ELM(ELM_LOG, "DeInit End");
    return E_Error::Ok;
}

void TcpHandlerCommDll::HandleEvent(platform::SocketHandle handle, EventMask event) {
    if ((event & READ_EVENT) != 0) {
        if (Read()) {
            return;
        }
    } else if ((event & EXCEPT_EVENT) != 0) {
        ELM(ELM_WARNING, "EXCEPT_EVENT: %d", static_cast<int>(handle));
    } else if ((event & CLOSE_EVENT) != 0) {
        ELM(ELM_WARNING, "CLOSE_EVENT: %d", static_cast<int>(handle));
    } else {
        return;
    }
    // This may delete the handler, so no member may be touched afterwards.
    m_repository.Remove(*this);
}

// Detaching first keeps new calls out, and Interrupt() then tells a call that is still blocked to
// give up. Such a call looks for the stop request about every 25 ms, so it has some four chances
// to leave within the 100 ms. After false, the steps can simply be repeated.
bool TcpHandlerCommDll::TryRetire() {
    GetRegistry().Detach(*this);
    Interrupt();
    m_reactor.RemoveHandler(*this, kWatchedEvents);
    // No call can find the connection any more, so once the lock is free it stays free.
    return static_cast<bool>(CSemGuard(GetInUseLock(), kRetirePatienceMs));
}

// A send may take part of the bytes: if 600 of 1000 are accepted, the loop goes on with the last
// 400. False can therefore mean that the instrument has received the beginning of the message.
bool TcpHandlerCommDll::Write(ByteSpan bytes) {
    while (!bytes.empty()) {
        const SocketResult sent = m_socket.send(bytes);
        if (sent.status == Status::Done) {
            bytes = bytes.subspan(sent.count);
        } else if (sent.status == Status::WouldBlock && !GetStopToken().stop_requested()) {
            m_socket.awaitWritable(kStopCheckInterval);
        } else {
            return false;
        }
    }
    return true;
}

bool TcpHandlerCommDll::Connect() {
    ELM(ELM_LOG, "Connecting to %s...", GetIdentifier());
    platform::Socket socket;
    SocketResult result = socket.beginConnect(m_address);
    // A stop request leaves the status at WouldBlock, which the check below treats as a failure.
    // The socket is a local until it is connected, so a failed attempt closes it and leaves
    // m_socket as it was.
    while (result.status == Status::WouldBlock && !GetStopToken().stop_requested()) {
        result = socket.awaitConnect(kStopCheckInterval);
    }
    if (result.status != Status::Done) {
        ELM(ELM_LOG, "Socket connect() fuction returns error code: %i\n", result.error);
        return false;
    }
    SetSocket(std::move(socket));
    return true;
}

bool TcpHandlerCommDll::StartReading() {
    // An instrument may speak first, so all is ready before the socket is registered.
    SetReceiver(&CEventMessageHandler::GetInstance());
    MarkOpened();
    if (!m_reactor.RegisterHandler(*this, kWatchedEvents)) {
        MarkClosed();
        SetSocket({});
    }
    return IsOpened();
}

// A read that does not fill the buffer ends the loop: 5000 waiting bytes take one read of 4096 and
// one of 904, with no third. What is left after 16 full reads makes select() report the socket
// again in the next round.
bool TcpHandlerCommDll::Read() {
    std::array<std::uint8_t, kReadSize> buffer;
    for (int reads = 0; reads < kReadsPerEvent; ++reads) {
        const SocketResult received = m_socket.receive(buffer);
        if (received.status == Status::WouldBlock) {
            break;
        }
        // Reached with no bytes either when the instrument has closed the stream or when the read
        // failed. WouldBlock is handled before, as a false alarm that keeps the connection.
        if (received.count == 0) {
            ELM(ELM_WARNING, "handle read: %d, error code:%d", received.status == Status::Failed ? -1 : 0,
                received.error);
            return false;
        }
        GetProtocol().Receive(ByteSpan(buffer).first(received.count));
        if (received.count < buffer.size()) {
            break;
        }
    }
    return true;
}

void TcpHandlerCommDll::SetSocket(platform::Socket socket) {
    // Read before the move, which takes the handle out of `socket`.
    m_handle = socket.handle();
    m_socket = std::move(socket);
}
