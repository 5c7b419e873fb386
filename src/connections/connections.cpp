#include "connections/connections.h"

#include <new>
#include <utility>

#include "connections/event_message_handler.h"
#include "connections/universal_connections.h"
#include "data/commands.h"
#include "runtime/log/elm_log.h"
#include "runtime/text/output.h"
#include "xml/element_writer.h"

CConnections::CConnections(E_LinkType linkType, CUniversalConnections& registry, std::string primaryIdentifier)
    : m_linkType(linkType), m_registry(registry), m_identifiers{std::move(primaryIdentifier)} {
    m_protocol.SetName(GetIdentifier());
    m_protocol.SetLinkType(linkType);
    m_protocol.SetSendFunction(
        this, [](void* context, ByteSpan bytes) { return static_cast<CConnections*>(context)->Write(bytes); });
    m_protocol.SetReceiveCallback(this, &OnProtocolEvent);
}

CConnections::~CConnections() {
    m_protocol.SetReceiveCallback(nullptr, nullptr);
    if (m_hasSlot) {
        m_registry.GetSyncBuffer().Abandon(GetIdentifier(), MakeDisconnectedResult());
    }
}

void CConnections::SetDevice(std::string serialNumber, T_InstrumentInfo info) {
    m_serialNumber = std::move(serialNumber);
    m_info = std::move(info);
}

void CConnections::SetReceiver(IEventMessageHandler* receiver) {
    const CSemGuard lock(m_receiverLock);
    m_receiver = receiver;
}

E_Error CConnections::Lock(std::int32_t timeoutMs) {
    return m_inUse.take(timeoutMs) ? E_Error::Ok : E_Error::PreviousMessageActive;
}

void CConnections::Unlock() {
    m_inUse.give();
}

bool CConnections::IsLocked() const {
    return m_inUse.getState() == E_SemState::Taken;
}

void CConnections::MarkOpened() {
    m_protocol.ResetReceiver();
    m_linkLost = false;
    m_opened = true;
}

void CConnections::ReportLinkLost() {
    m_linkLost = true;
    m_protocol.ClearResponseWait();
    HandOver(MakeDisconnectedResult());
    m_protocol.ResetReceiver();
}

void CConnections::Retire() {
    m_registry.Detach(*this);
    Interrupt();
    const CSemGuard lastUser(m_inUse);
}

CConnections::SendResult CConnections::Send(std::string_view identifier, const CLockedPtr<InternalMessage>& message) {
    const CSemGuard inUse(m_inUse, CSem::kNoWait);
    if (!inUse) {
        ELM(ELM_WARNING, "[%s] Can't send message. Another transmission is pending.", GetIdentifier());
        return {E_Error::PreviousMessageActive};
    }
    return SendLocked(identifier, message);
}

CConnections::SendResult CConnections::SendLocked(std::string_view identifier,
                                                  const CLockedPtr<InternalMessage>& message) {
    if (!m_opened) {
        return Refuse(identifier, E_Error::Connection);
    }

    // The wait is armed first: only then has the previous request had its outcome, which must not reach this slot.
    const InternalMessage* request = message.get();
    const bool awaitsAnswer = request != nullptr && !request->NoAnswer && isFrameIdentifier(request->Identifier);
    const bool armed = awaitsAnswer && ArmAnswerWait(*request);
    CSyncBuffer::SlotRef slot;
    try {
        slot = RegisterRequest(identifier);
    } catch (const std::bad_alloc&) {
        // Only a write starts the time-out, so this wait would refuse every later request.
        if (armed) {
            m_protocol.ClearResponseWait();
        }
        throw;
    }

    // What ended the wait between these two steps went to the previous slot, and nothing would come to this one.
    if (m_linkLost) {
        m_protocol.ClearResponseWait();
        return Refuse(identifier, E_Error::Connection);
    }
    if (awaitsAnswer && !(armed && m_protocol.IsAnswerPending())) {
        ELM(ELM_SEVERE, "[%s] Can't send message. Protocol is waiting for response.", GetIdentifier());
        return Refuse(identifier, E_Error::PreviousMessageActive);
    }

    // After a failed write the wait stays armed, so that a later Receive ends with its time-out.
    if (!m_protocol.Send(message)) {
        ELM(ELM_SEVERE, "[%s] Can't send message due to connection loss or a driver problem.", GetIdentifier());
        return {E_Error::SendFailed};
    }
    ELM(ELM_LOG, "[%s] Message with %d bytes sent.", GetIdentifier(), InternalMessage::GetSegmentSize(message));
    return {E_Error::Ok, std::move(slot)};
}

bool CConnections::ArmAnswerWait(const InternalMessage& request) {
    // Arming may have to sit out a pause of several seconds.
    const std::stop_callback endPause(GetStopToken(), [this] { m_protocol.ResetReceiver(); });
    return m_protocol.StartResponseWait(request.DestinationId, request.SourceId, request.CommandId);
}

CConnections::SendResult CConnections::Refuse(std::string_view identifier, E_Error reason) {
    RegisterRequest(identifier);
    HandOver(nullptr);
    return {reason};
}

CSyncBuffer::SlotRef CConnections::RegisterRequest(std::string_view identifier) {
    m_hasSlot = true;
    return m_registry.GetSyncBuffer().Register(identifier, m_identifiers);
}

void CConnections::OnProtocolEvent(void* context, E_ReceiveEvent event, E_Error code, const ErrorArgs& args) {
    CConnections& connection = *static_cast<CConnections*>(context);
    if (connection.m_linkLost) {
        return;
    }
    switch (event) {
        case E_ReceiveEvent::ReceiveMessageComplete: connection.HandOverFrame(); break;
        case E_ReceiveEvent::ReceiveError: connection.HandOver(connection.MakeErrorResult(code, args)); break;
    }
}

void CConnections::HandOverFrame() {
    CLockedPtr<InternalMessage> message = newInternalMessage();
    m_protocol.GetMessage(message);
    ELM(ELM_LOG, "[%s] Received message has length %d", GetIdentifier(), InternalMessage::GetSegmentSize(message));

    DispatchEvent(message);
    if (!isEventCommand(InternalMessage::GetCommandId(message))) {
        HandOver(std::move(message));
    }
}

void CConnections::DispatchEvent(const CLockedPtr<InternalMessage>& message) {
    const CSemGuard lock(m_receiverLock);
    if (m_receiver != nullptr) {
        m_receiver->Dispatch(message, GetIdentifier());
    }
}

void CConnections::HandOver(CLockedPtr<InternalMessage> answer) {
    if (m_hasSlot) {
        m_registry.GetSyncBuffer().Deliver(GetIdentifier(), std::move(answer));
    }
}

CLockedPtr<InternalMessage> CConnections::MakeDisconnectedResult() const {
    return MakeErrorResult(E_Error::Disconnected, ErrorArgs(GetIdentifier()));
}

CLockedPtr<InternalMessage> CConnections::MakeErrorResult(E_Error code, const ErrorArgs& args) const try {
    const CProtocolQor3::T_FrameIds received = m_protocol.GetReceiveIds();
    Qor::Data::CDataCommandResult result(kErrorCommandId, received.DestinationId, received.SourceId, {});
    result.SetCommandError(makeExportable<Qor::Data::CDataCommandError>(code, args));

    const std::uint32_t length = XML::CXMLLengthCounter(&result).GetLength();
    const auto text = makeExportable<CStringBuffer>();
    text->Append(XML::CXMLElementWriter(nullptr, nullptr, length, nullptr).Write(&result));

    return newInternalMessage({.SourceId = received.DestinationId,
                               .DestinationId = received.SourceId,
                               .CommandId = kErrorCommandId,
                               .LinkType = m_linkType,
                               .Identifier = kFrameIdentifier,
                               .DataClassification = kOpenLength,
                               .MessageKind = static_cast<std::uint32_t>(code),
                               .Segment = std::make_unique<CExportableSegment>(text, length)});
} catch (const std::bad_alloc&) {
    // An empty answer still ends the caller's wait.
    return nullptr;
}
