#include "connections/sync_buffer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "runtime/os/event.h"

// A slot is settled once: a second answer to the same request goes into a new one.
struct CSyncBuffer::Slot {
    Slot(std::string_view addressed, std::span<const std::string> all)
        : addressedAs(addressed), identifiers(all.begin(), all.end()) {}

    bool isNamed(std::string_view identifier) const {
        return std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end();
    }

    const std::string addressedAs;
    const std::vector<std::string> identifiers;  // the primary one first
    std::uint64_t request = 0;                   // its place among the requests to all connections
    CLockedPtr<InternalMessage> answer;
    bool settled = false;
    bool abandoned = false;
    CManualResetEvent wake;
};

namespace {

// Settles one slot, and wakes its waiters when it goes out of scope. To be declared before the lock's guard.
class Settlement {
public:
    Settlement() = default;
    Settlement(const Settlement&) = delete;
    Settlement& operator=(const Settlement&) = delete;
    ~Settlement() {
        if (m_slot) {
            m_slot->wake.set();
        }
    }

    // Does nothing to a slot that is settled already.
    void settle(CSyncBuffer::SlotRef slot, CLockedPtr<InternalMessage>&& answer) {
        if (slot && !slot->settled) {
            slot->answer = std::move(answer);
            slot->settled = true;
            m_slot = std::move(slot);
        }
    }

private:
    CSyncBuffer::SlotRef m_slot;
};

}  // namespace

CSyncBuffer::SlotRef CSyncBuffer::Register(std::string_view identifier, std::span<const std::string> identifiers) {
    SlotRef fresh = std::make_shared<Slot>(identifier, identifiers);
    SlotRef replaced;  // deleted, with any unread answer, after the lock is given back
    Settlement settlement;
    const CSemGuard lock(m_lock);

    fresh->request = ++m_requestCount;
    replaced = std::exchange(m_slots[identifiers.front()], fresh);
    settlement.settle(replaced, nullptr);
    if (m_anyAbandoned) {
        DropAbandonedTwins(identifiers);
    }
    if (m_interrupted) {
        fresh->wake.set();
    }
    return fresh;
}

CSyncBuffer::SlotRef CSyncBuffer::Find(std::string_view identifier) {
    // Two links to one instrument share its serial number: the one that was addressed by it comes first.
    const auto rank = [identifier](const Slot& slot) {
        return std::pair(slot.addressedAs == identifier, slot.request);
    };
    const CSemGuard lock(m_lock);
    SlotRef best;
    for (const auto& [primary, slot] : m_slots) {
        if (slot->isNamed(identifier) && (!best || rank(*slot) > rank(*best))) {
            best = slot;
        }
    }
    return best;
}

void CSyncBuffer::Deliver(std::string_view identifier, CLockedPtr<InternalMessage> answer) {
    Settlement settlement;
    const CSemGuard lock(m_lock);
    const auto position = m_slots.find(identifier);
    if (position == m_slots.end() || m_interrupted) {
        return;
    }
    SlotRef& slot = position->second;
    if (slot->settled) {
        const std::uint64_t request = slot->request;
        slot = std::make_shared<Slot>(slot->addressedAs, slot->identifiers);
        slot->request = request;
    }
    settlement.settle(slot, std::move(answer));
}

void CSyncBuffer::Abandon(std::string_view identifier, CLockedPtr<InternalMessage> lastWord) {
    Settlement settlement;
    const CSemGuard lock(m_lock);
    const auto position = m_slots.find(identifier);
    if (position == m_slots.end() || m_interrupted) {
        return;
    }
    position->second->abandoned = true;
    m_anyAbandoned = true;
    settlement.settle(position->second, std::move(lastWord));
}

std::optional<CLockedPtr<InternalMessage>> CSyncBuffer::Take(Slot& slot) {
    slot.wake.wait();
    const CSemGuard lock(m_lock);
    if (!slot.settled) {
        return std::nullopt;
    }
    return std::move(slot.answer);
}

std::optional<std::uint32_t> CSyncBuffer::PendingSize(Slot& slot) {
    slot.wake.wait();
    const CSemGuard lock(m_lock);
    if (!slot.settled) {
        return std::nullopt;
    }
    return InternalMessage::GetSegmentSize(slot.answer);
}

void CSyncBuffer::PutBack(Slot& slot, CLockedPtr<InternalMessage> answer) {
    const CSemGuard lock(m_lock);
    slot.answer = std::move(answer);
}

void CSyncBuffer::Interrupt() {
    const CSemGuard lock(m_lock);
    m_interrupted = true;
    for (const auto& [primary, slot] : m_slots) {
        slot->wake.set();
    }
}

// An instrument that comes back may get a new primary identifier each time, and its slots would pile up.
void CSyncBuffer::DropAbandonedTwins(std::span<const std::string> identifiers) {
    std::erase_if(m_slots, [&](const auto& entry) {
        const Slot& slot = *entry.second;
        return slot.abandoned && std::ranges::any_of(identifiers, [&](const auto& name) { return slot.isNamed(name); });
    });
    m_anyAbandoned = std::ranges::any_of(m_slots, [](const auto& entry) { return entry.second->abandoned; });
}
