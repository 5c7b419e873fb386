#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/internal_message.h"
#include "runtime/os/sem.h"

// Carries an answer from a connection's reader thread to the caller that waits for it. Every request has a slot
// of its own, so that its sender never gets the answer to a later one. A connection's newest slot is the one that
// answers go to and that Find() gives. All operations may be called from any thread.
class CSyncBuffer {
public:
    struct Slot;
    using SlotRef = std::shared_ptr<Slot>;

    // A slot for a new request to the connection with `identifiers`, which the host named by `identifier`.
    // Whoever still waits for that connection's previous request gets an empty answer.
    SlotRef Register(std::string_view identifier, std::span<const std::string> identifiers);

    // Null when no request went to a connection with this identifier.
    SlotRef Find(std::string_view identifier);

    // Wakes the waiters with `answer`, which may be empty. For later callers it replaces an unread one.
    // Dropped when no request ever went to the connection with the primary identifier `identifier`.
    void Deliver(std::string_view identifier, CLockedPtr<InternalMessage> answer);

    // For a connection that goes away: delivers `lastWord` unless its newest request has had an answer. The slot
    // stays readable until a request goes to a connection that has one of its identifiers.
    void Abandon(std::string_view identifier, CLockedPtr<InternalMessage> lastWord);

    // Both wait without limit until something was delivered to `slot`, and give nothing when Interrupt() came
    // first. Once the answer is taken, they give an empty one and 0 at once.
    std::optional<CLockedPtr<InternalMessage>> Take(Slot& slot);
    std::optional<std::uint32_t> PendingSize(Slot& slot);

    // Returns a taken answer to its slot.
    void PutBack(Slot& slot, CLockedPtr<InternalMessage> answer);

    // Ends every wait, now and from now on.
    void Interrupt();

private:
    void DropAbandonedTwins(std::span<const std::string> identifiers);

    // Every request to any connection takes it three times, so a waiter is woken only after it is given back.
    CSem m_lock{"SyncBuffer", E_SemType::Binary};         // guards what follows, and the slots' content
    std::map<std::string, SlotRef, std::less<>> m_slots;  // the newest of each connection, by primary identifier
    std::uint64_t m_requestCount = 0;
    bool m_anyAbandoned = false;
    bool m_interrupted = false;
};
