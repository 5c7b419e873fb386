#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connections/connections.h"
#include "connections/sync_buffer.h"
#include "runtime/os/sem.h"
#include "runtime/text/bytes.h"
#include "runtime/text/error.h"

class CInstruments;

// The registry of attached connections, and the back end of the message exports. The host names a connection by
// any of its identifiers. One that is in use cannot be told from an unknown one: both give UnknownDestination.
// All operations may be called from any thread.
class CUniversalConnections {
public:
    struct Unlocker {
        void operator()(CConnections* connection) const { connection->Unlock(); }
    };
    // Holds a connection's in-use lock, which also keeps it from being deleted.
    using LockedConnection = std::unique_ptr<CConnections, Unlocker>;

    CUniversalConnections();
    // Deletes the connections that their owners have left attached.
    ~CUniversalConnections();

    // Refuses a second connection with the same primary identifier. The caller keeps the ownership.
    bool Attach(CConnections& connection);
    // False when this very connection is not attached.
    bool Detach(const CConnections& connection);
    // Null when no connection has the identifier or the first that has it is in use. Does not wait.
    LockedConnection Find(std::string_view identifier);

    E_Error Send(std::string_view identifier, const CLockedPtr<InternalMessage>& message);

    // Waits for the answer to the connection's last request and copies it. When it does not fit, it is kept and
    // `buffer` gets a description of the error, or zeros and a `length` of kNothingFits.
    E_Error Receive(std::string_view identifier, MutableByteSpan buffer, std::uint32_t& length);
    // As Receive(), but leaves the answer where it is.
    E_Error ReceiveBufferSize(std::string_view identifier, std::uint32_t& size);
    // Never gives the answer to another thread's request.
    E_Error SendReceive(std::string_view identifier, const CLockedPtr<InternalMessage>& message, MutableByteSpan buffer,
                        std::uint32_t& length);

    E_Error InitConnection(std::string_view identifier);
    E_Error DeinitConnection(std::string_view identifier);

    // The connection's identifiers, a line each.
    std::string GetConnectionInfo(std::string_view identifier);
    bool IsBusy(std::string_view identifier);
    // Connections have no adjustable time-out and nothing to reset: the first gives 0, the second only logs.
    std::int32_t GetMessageTimeout(std::string_view identifier);
    void Reset(std::string_view identifier, std::uint32_t mode);

    // Appends a record for each connection, in the order of attachment. False when memory ran out.
    bool ListAllInstruments(CInstruments& instruments);

    // The first step of a shut-down: makes every call that waits for an answer or for a link return, now and from
    // now on. A wait for an answer gives NotInitialized.
    void Interrupt();

    CSyncBuffer& GetSyncBuffer() { return m_syncBuffer; }

private:
    // The result for an identifier that Find() gave nothing for.
    E_Error NotFound() const { return m_interrupted ? E_Error::NotInitialized : E_Error::UnknownDestination; }
    CConnections::SendResult Route(std::string_view identifier, const CLockedPtr<InternalMessage>& message);
    E_Error ReceiveFrom(CSyncBuffer::Slot& slot, std::string_view identifier, MutableByteSpan buffer,
                        std::uint32_t& length);

    CSem m_listLock{"ConnectionListSem", E_SemType::Binary};
    std::vector<CConnections*> m_connections;  // guarded by m_listLock
    std::atomic<bool> m_interrupted = false;   // set under m_listLock
    CSyncBuffer m_syncBuffer;
};
