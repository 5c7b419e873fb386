#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connections/instrument_info.h"
#include "connections/sync_buffer.h"
#include "protocol/protocol_qor3.h"
#include "runtime/os/sem.h"
#include "runtime/text/bytes.h"
#include "runtime/text/error.h"

class CUniversalConnections;
class IEventMessageHandler;

// One instrument on one link. The base sends requests and hands over what comes back. A kind of connection opens
// and closes the link, writes to it, and feeds what it reads to GetProtocol().Receive().
//
// Life. The port manager that owns a connection completes its identifiers and device information and then
// attaches it to the registry; neither changes afterwards. From then on a host thread may be inside it at any
// time, always with the in-use lock, so the destructor of every kind begins with Retire().
//
// Blocking. Whatever a kind does under the in-use lock that waits for the link must end when GetStopToken() says
// so, which it does, for good, when the connection is retired or the library shuts down:
//
//     const std::stop_callback abort(GetStopToken(), [&] { socket.shutdown(); });
//     return socket.send(bytes);
//
// The callback runs at once if the stop came earlier, and otherwise on the stopping thread, where it must neither
// wait for the blocked call nor use the registry.
class CConnections {
public:
    // The outcome of a request, and the slot in which its answer will arrive when that is Ok.
    struct SendResult {
        E_Error code;
        CSyncBuffer::SlotRef slot{};
    };

    // A caller that still waits for an answer is told that the instrument is disconnected.
    virtual ~CConnections();
    CConnections(const CConnections&) = delete;
    CConnections& operator=(const CConnections&) = delete;

    // Open and close the link. They take the in-use lock, which is recursive, themselves.
    virtual E_Error Init() { return E_Error::Initialisation; }
    virtual E_Error DeInit() { return E_Error::Ok; }
    bool IsOpened() const { return m_opened; }

    // The primary identifier names the connection in events and in the log. It is the first of the list.
    const std::string& GetIdentifier() const { return m_identifiers.front(); }
    const std::vector<std::string>& GetIdentifiers() const { return m_identifiers; }
    E_LinkType GetLinkType() const { return m_linkType; }
    const std::string& GetSerialNumber() const { return m_serialNumber; }
    const T_InstrumentInfo& GetInstrumentInfo() const { return m_info; }

    // The in-use lock, which lets one request, opening or closing through at a time.
    // Lock() gives PreviousMessageActive when the time runs out.
    E_Error Lock(std::int32_t timeoutMs);
    void Unlock();
    bool IsLocked() const;

    // Where complete frames are shown; not owned, and null at first.
    void SetReceiver(IEventMessageHandler* receiver);

    // Writes a request that the host addressed to `identifier`, and starts the wait for its answer.
    SendResult Send(std::string_view identifier, const CLockedPtr<InternalMessage>& message);

    // Makes GetStopToken() request a stop.
    void Interrupt() { m_stop.request_stop(); }

protected:
    // Sets up the protocol engine: name, link type, send function and receive callback.
    // `registry` outlives the connection.
    CConnections(E_LinkType linkType, CUniversalConnections& registry, std::string primaryIdentifier);

    // Only before the connection is attached.
    void AddIdentifier(std::string identifier) { m_identifiers.push_back(std::move(identifier)); }
    void SetDevice(std::string serialNumber, T_InstrumentInfo info);

    // Writes all of `bytes`, one piece of a frame, which may be empty.
    // Called with the in-use lock held, while the link is opened.
    virtual bool Write(ByteSpan bytes) = 0;

    // For Init(), before the first byte is read: starts with a fresh receiver and lets requests through.
    void MarkOpened();
    // For DeInit(): refuses further requests. Returns whether the connection was opened.
    bool MarkClosed() { return m_opened.exchange(false); }

    // Ends the wait for an answer with Disconnected, and hands nothing else over until the next MarkOpened().
    // From any thread, with or without the in-use lock, but not from inside the protocol engine.
    void ReportLinkLost();

    // Detaches the connection if it is attached, interrupts it and waits for the holder of the in-use lock.
    // Afterwards no host thread is inside the connection and none can enter. The caller must hold no lock that
    // Init(), DeInit() or Write() waits for.
    void Retire();

    std::stop_token GetStopToken() const { return m_stop.get_token(); }
    CLockSem& GetInUseLock() { return m_inUse; }
    CProtocolQor3& GetProtocol() { return m_protocol; }
    CUniversalConnections& GetRegistry() const { return m_registry; }

private:
    SendResult SendLocked(std::string_view identifier, const CLockedPtr<InternalMessage>& message);
    bool ArmAnswerWait(const InternalMessage& request);
    SendResult Refuse(std::string_view identifier, E_Error reason);
    CSyncBuffer::SlotRef RegisterRequest(std::string_view identifier);

    // Runs on the link's reader, or on the engine's timer for a time-out.
    static void OnProtocolEvent(void* context, E_ReceiveEvent event, E_Error code, const ErrorArgs& args);
    void HandOverFrame();
    void DispatchEvent(const CLockedPtr<InternalMessage>& message);
    void HandOver(CLockedPtr<InternalMessage> answer);
    CLockedPtr<InternalMessage> MakeDisconnectedResult() const;
    CLockedPtr<InternalMessage> MakeErrorResult(E_Error code, const ErrorArgs& args) const;

    const E_LinkType m_linkType;
    CUniversalConnections& m_registry;
    std::vector<std::string> m_identifiers;
    std::string m_serialNumber;
    T_InstrumentInfo m_info;

    std::atomic<bool> m_opened = false;
    std::atomic<bool> m_linkLost = false;
    std::atomic<bool> m_hasSlot = false;  // without one, a slot under this identifier is another connection's
    std::stop_source m_stop;
    CLockSem m_inUse;
    CLockSem m_receiverLock;
    IEventMessageHandler* m_receiver = nullptr;  // guarded by m_receiverLock
    CProtocolQor3 m_protocol;                    // last, so that its timer ends before the rest
};
