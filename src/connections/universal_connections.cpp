/*
 * Finds the connection that a host call names, locks it and passes the call on. A request goes
 * through Route(), which holds the connection just long enough to send, and yields the slot in
 * which the answer will arrive. The wait for that answer, in ReceiveFrom(), uses the sync buffer
 * alone, so it blocks neither the connection nor the list. Interrupt() ends such waits and makes
 * later lookups fail.
 */
#include "connections/universal_connections.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "connections/host_buffer.h"
#include "data/commands.h"
#include "data/instruments.h"
#include "runtime/log/elm_log.h"

namespace {

// The caller holds the list lock, so the connection cannot be detached, and then deleted, while
// its fields are read. Its in-use lock is not needed.
CExportableRef<CInstrument> describe(const CConnections& connection) {
    const T_InstrumentInfo& info = connection.GetInstrumentInfo();
    return makeExportable<CInstrument>(
        connection.GetIdentifier(),
        CInstrument::T_Fields{.serialNumber = connection.GetSerialNumber(),
                              .internalNumber = info.InternalNumber,
                              .linkType = std::to_string(static_cast<std::uint32_t>(connection.GetLinkType())),
                              .firmwareVersion = info.FirmwareVersion,
                              .familyType = static_cast<std::int32_t>(info.FamilyType),
                              .subfamilyType = static_cast<std::int32_t>(info.SubfamilyType),
                              .catalogNumber = static_cast<std::int32_t>(info.CatalogNumber),
                              .appType = static_cast<std::int8_t>(info.AppType),
                              .ipAddress = info.IPAddress,
                              .useTls = info.UseTLS,
                              .instrumentName = info.InstrumentName});
}

E_Error reportNoAnswer(std::string_view identifier) {
    ELM(ELM_WARNING, "No receiver %s found for message", identifier);
    return E_Error::UnknownDestination;
}

// Either the whole answer is copied or none of it. Both ways `length` is set: to the size of the
// answer, or to what the error description reports.
E_Error copyAnswer(const InternalMessage& answer, std::string_view identifier, MutableByteSpan buffer,
                   std::uint32_t& length) {
    // An answer without a segment counts as an empty one. It fits into any buffer and gives Ok
    // with a length of 0.
    const ByteSpan payload = answer.Segment ? answer.Segment->GetData() : ByteSpan();
    const auto size = static_cast<std::uint32_t>(payload.size());
    // A classification above the payload limit marks the answer as XML. This decides whether a
    // host with too small a buffer gets a document or a binary record.
    const bool isXml = answer.DataClassification > kMaxPayloadLength;

    // An answer of 300 bytes fits a buffer of exactly 300, while one of 299 gets the error
    // description instead.
    if (size > buffer.size()) {
        Qor::Data::CDataCommandResult result(static_cast<std::int32_t>(answer.CommandId), answer.DestinationId,
                                             answer.SourceId, {});
        length = isXml ? writeTooSmallDocument(result, size, buffer) : writeTooSmallRecord(size, buffer);
        return E_Error::ReceiveBufferTooSmall;
    }

    std::copy(payload.begin(), payload.end(), buffer.begin());
    length = size;
    if (isXml) {
        ELM(ELM_LOG, "[%s] Received message with %d bytes: %s", identifier, size, asText(payload));
    } else {
        ELM(ELM_LOG, "[%s] Received binary data with %d bytes", identifier, size);
    }
    return E_Error::Ok;
}

}  // namespace

CUniversalConnections::CUniversalConnections() {
    ELM(ELM_LOG, "Universal connections constructed");
}

CUniversalConnections::~CUniversalConnections() {
    // A connection detaches itself when it is deleted, which takes the lock again.
    CSemGuard lock(m_listLock);
    // Emptying the member first means that a connection detaching itself finds nothing to erase,
    // and the vector walked below does not change under the loop.
    const std::vector<CConnections*> leftBehind = std::exchange(m_connections, {});
    lock.release();
    std::for_each(leftBehind.begin(), leftBehind.end(), std::default_delete<CConnections>());
}

bool CUniversalConnections::Attach(CConnections& connection) {
    if (connection.GetLinkType() == E_LinkType::LinkUnknown) {
        ELM(ELM_FATAL, "New connection has link type %d", connection.GetLinkType());
        return false;
    }
    // The search and the insertion share one lock, so two threads cannot both attach the same
    // primary identifier. Other identifiers may coincide; Find() then takes the connection
    // attached first.
    const CSemGuard lock(m_listLock);
    for (const CConnections* listed : m_connections) {
        if (listed->GetIdentifier() == connection.GetIdentifier()) {
            ELM(ELM_FATAL, "Identifier %s already attached to universal connection", connection.GetIdentifier());
            return false;
        }
    }
    m_connections.push_back(&connection);
    return true;
}

bool CUniversalConnections::Detach(const CConnections& connection) {
    if (connection.GetLinkType() == E_LinkType::LinkUnknown) {
        ELM(ELM_FATAL, "Connection that has to be removed has link type %d", connection.GetLinkType());
        return false;
    }
    const CSemGuard lock(m_listLock);
    // Compares addresses, not identifiers, so a connection that was refused as a duplicate cannot
    // remove the one listed under its name. Detaching again is harmless and gives false.
    return std::erase(m_connections, &connection) != 0;
}

CUniversalConnections::LockedConnection CUniversalConnections::Find(std::string_view identifier) {
    if (identifier.empty()) {
        ELM(ELM_FATAL, "String object is NULL");
        return nullptr;
    }
    const CSemGuard lock(m_listLock);
    if (m_interrupted) {
        return nullptr;
    }
    for (CConnections* connection : m_connections) {
        const std::vector<std::string>& identifiers = connection->GetIdentifiers();
        if (std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end()) {
            // The in-use lock is taken while the list is still locked, so the connection cannot be
            // detached and deleted between being found and being held. It must not wait, or one
            // slow connect would block every lookup. A connection in use ends the search, even if
            // a later one has the same identifier.
            return LockedConnection(connection->Lock(CSem::kNoWait) == E_Error::Ok ? connection : nullptr);
        }
    }
    return nullptr;
}

void CUniversalConnections::Interrupt() {
    // First, so that no waiter takes a link that is being aborted for one that was lost.
    m_syncBuffer.Interrupt();
    const CSemGuard lock(m_listLock);
    // Setting the flag under the list lock leaves no gap: a lookup either came earlier, and its
    // connection is interrupted below if still attached, or it sees the flag and gets null. The
    // in-use locks are not taken, because the calls to be stopped are holding them.
    m_interrupted = true;
    for (CConnections* connection : m_connections) {
        connection->Interrupt();
    }
}

E_Error CUniversalConnections::Send(std::string_view identifier, const CLockedPtr<InternalMessage>& message) {
    return Route(identifier, message).code;
}

E_Error CUniversalConnections::Receive(std::string_view identifier, MutableByteSpan buffer, std::uint32_t& length) {
    // The slot comes from the sync buffer, not from the list, so an answer can be fetched while
    // the connection is in use.
    const CSyncBuffer::SlotRef slot = m_syncBuffer.Find(identifier);
    return slot ? ReceiveFrom(*slot, identifier, buffer, length) : reportNoAnswer(identifier);
}

E_Error CUniversalConnections::SendReceive(std::string_view identifier, const CLockedPtr<InternalMessage>& message,
                                           MutableByteSpan buffer, std::uint32_t& length) {
    const CConnections::SendResult sent = Route(identifier, message);
    // Waits on the slot that this very request was given. Looking it up by identifier could yield
    // the slot of a request sent in the meantime.
    return sent.code == E_Error::Ok ? ReceiveFrom(*sent.slot, identifier, buffer, length) : sent.code;
}

E_Error CUniversalConnections::ReceiveBufferSize(std::string_view identifier, std::uint32_t& size) {
    const CSyncBuffer::SlotRef slot = m_syncBuffer.Find(identifier);
    if (!slot) {
        return reportNoAnswer(identifier);
    }
    const std::optional<std::uint32_t> pending = m_syncBuffer.PendingSize(*slot);
    // On both failures `size` keeps the caller's value.
    if (!pending) {
        return E_Error::NotInitialized;
    }
    size = *pending;
    return E_Error::Ok;
}

// An error result carries no slot, so callers must check the code before they use it. The message
// is checked first, so a bad one does not occupy a connection.
CConnections::SendResult CUniversalConnections::Route(std::string_view identifier,
                                                      const CLockedPtr<InternalMessage>& message) {
    if (!message) {
        ELM(ELM_FATAL, "Internal message is empty");
        return {E_Error::InternalMessage};
    }
    if (InternalMessage::GetDestinationId(message) == 0) {
        ELM(ELM_FATAL, "Component id of internal message is %d", 0);
        return {E_Error::UnknownDestination};
    }
    const LockedConnection connection = Find(identifier);
    if (!connection) {
        ELM(ELM_WARNING, "No receiver found for message");
        return {NotFound()};
    }
    ELM(ELM_LOG, "CConnections partner %s found", connection->GetIdentifier());
    return connection->Send(identifier, message);
}

E_Error CUniversalConnections::ReceiveFrom(CSyncBuffer::Slot& slot, std::string_view identifier, MutableByteSpan buffer,
                                           std::uint32_t& length) {
    // The result has two levels. No value means that the wait was broken off and gives
    // NotInitialized; a null message means that there is no answer and gives UnknownDestination.
    std::optional<CLockedPtr<InternalMessage>> answer = m_syncBuffer.Take(slot);
    if (!answer) {
        return E_Error::NotInitialized;
    }
    if (!*answer) {
        return reportNoAnswer(identifier);
    }
    const E_Error result = copyAnswer(**answer, identifier, buffer, length);
    // Take() has removed the answer from the slot. Putting it back lets the host ask for the size
    // and call again with a larger buffer; after a successful copy it is dropped.
    if (result == E_Error::ReceiveBufferTooSmall) {
        m_syncBuffer.PutBack(slot, std::move(*answer));
    }
    return result;
}

E_Error CUniversalConnections::InitConnection(std::string_view identifier) {
    const LockedConnection connection = Find(identifier);
    if (!connection) {
        ELM(ELM_WARNING, "Unknown connection identifier %s", identifier);
        return NotFound();
    }
    // The lock is held for the whole connect, so other calls for this instrument meanwhile get
    // UnknownDestination instead of waiting. It also keeps the object alive if Init() fails and
    // detaches it.
    const E_Error result = connection->Init();
    if (result == E_Error::Ok) {
        ELM(ELM_LOG, "%s connected", identifier);
    } else {
        ELM(ELM_LOG, "%s connection failed. Error %i.", identifier, result);
    }
    return result;
}

E_Error CUniversalConnections::DeinitConnection(std::string_view identifier) {
    const LockedConnection connection = Find(identifier);
    if (!connection) {
        ELM(ELM_WARNING, "Unknown connection identifier");
        return NotFound();
    }
    // Closing a link that is not open is reported as an error here, although DeInit() itself may
    // accept it.
    const E_Error result = connection->IsOpened() ? connection->DeInit() : E_Error::Connection;
    if (result == E_Error::Ok) {
        ELM(ELM_LOG, "%s disconnected", identifier);
    } else {
        ELM(ELM_LOG, "%s disconnection failed", identifier);
    }
    return result;
}

// An unknown connection and one in use both give an empty string. The last line ends with a line
// break too.
std::string CUniversalConnections::GetConnectionInfo(std::string_view identifier) {
    std::string lines;
    if (const LockedConnection connection = Find(identifier)) {
        for (const std::string& entry : connection->GetIdentifiers()) {
            lines.append(entry).append("\r\n");
        }
    }
    return lines;
}

bool CUniversalConnections::IsBusy(std::string_view identifier) {
    // True also for an unknown identifier and after Interrupt(). The lock that the lookup gains is
    // released at once, so the answer may be out of date when the caller reads it.
    return !Find(identifier);
}

std::int32_t CUniversalConnections::GetMessageTimeout(std::string_view identifier) {
    Find(identifier);
    return 0;
}

void CUniversalConnections::Reset(std::string_view identifier, std::uint32_t /*mode*/) {
    if (const LockedConnection connection = Find(identifier)) {
        ELM(ELM_LOG, "CConnections partner %s found", connection->GetIdentifier());
    }
}

// Takes the list lock alone, so connections in use are listed as well. When memory runs out, the
// records added so far stay in `instruments`.
bool CUniversalConnections::ListAllInstruments(CInstruments& instruments) try {
    const CSemGuard lock(m_listLock);
    for (const CConnections* connection : m_connections) {
        instruments.Add(describe(*connection));
    }
    return true;
} catch (const std::bad_alloc&) {
    ELM(ELM_WARNING, "Object CInstrument could not be constructed");
    return false;
}
