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

    void settle(CLockedPtr<InternalMessage> message) {
        answer = std::move(message);
        settled = true;
        wake.set();
    }

    const std::string addressedAs;
    const std::vector<std::string> identifiers;  // the primary one first
    CLockedPtr<InternalMessage> answer;
    bool settled = false;
    bool abandoned = false;
    CManualResetEvent wake;
};

CSyncBuffer::SlotRef CSyncBuffer::Register(std::string_view identifier, std::span<const std::string> identifiers) {
    std::list<SlotRef> fresh{std::make_shared<Slot>(identifier, identifiers)};
    std::list<SlotRef> replaced;  // deleted, with any unread answer, after the lock is given back
    const CSemGuard lock(m_lock);

    if (const auto previous = FindByPrimary(identifiers.front()); previous != m_slots.end()) {
        if (!(*previous)->settled) {
            (*previous)->settle(nullptr);
        }
        replaced.splice(replaced.end(), m_slots, previous);
    }
    // An instrument that comes back may get a new primary identifier each time, and its slots would pile up.
    m_slots.remove_if([&](const SlotRef& slot) {
        return slot->abandoned && std::any_of(identifiers.begin(), identifiers.end(),
                                              [&](const std::string& name) { return slot->isNamed(name); });
    });

    if (m_interrupted) {
        fresh.front()->wake.set();
    }
    m_slots.splice(m_slots.begin(), fresh);
    return m_slots.front();
}

CSyncBuffer::SlotRef CSyncBuffer::Find(std::string_view identifier) {
    const CSemGuard lock(m_lock);
    // Two links to one instrument share its serial number: the one that was addressed by it comes first.
    SlotRef newest;
    for (const SlotRef& slot : m_slots) {
        if (slot->addressedAs == identifier) {
            return slot;
        }
        if (!newest && slot->isNamed(identifier)) {
            newest = slot;
        }
    }
    return newest;
}

void CSyncBuffer::Deliver(std::string_view identifier, CLockedPtr<InternalMessage> answer) {
    const CSemGuard lock(m_lock);
    const auto position = FindByPrimary(identifier);
    if (position == m_slots.end() || m_interrupted) {
        return;
    }
    SlotRef& slot = *position;
    if (slot->settled) {
        slot = std::make_shared<Slot>(slot->addressedAs, slot->identifiers);
    }
    slot->settle(std::move(answer));
}

void CSyncBuffer::Abandon(std::string_view identifier, CLockedPtr<InternalMessage> lastWord) {
    const CSemGuard lock(m_lock);
    const auto position = FindByPrimary(identifier);
    if (position == m_slots.end() || m_interrupted) {
        return;
    }
    Slot& slot = **position;
    slot.abandoned = true;
    if (!slot.settled) {
        slot.settle(std::move(lastWord));
    }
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
    for (const SlotRef& slot : m_slots) {
        slot->wake.set();
    }
}

std::list<CSyncBuffer::SlotRef>::iterator CSyncBuffer::FindByPrimary(std::string_view identifier) {
    return std::find_if(m_slots.begin(), m_slots.end(),
                        [identifier](const SlotRef& slot) { return slot->identifiers.front() == identifier; });
}
