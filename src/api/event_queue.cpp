#include "api/event_queue.h"

#include <new>
#include <utility>

#include "protocol/frame.h"
#include "runtime/log/elm_log.h"

CProcessWide<CEventQueue> EventQueue;

void logEventReceived(const T_EventRecord& event) {
    ELM(ELM_LOG, "Event %d of Identifier %s with parameter %d received", event.type, event.identifier,
        event.parameter & ~kEventCommandBit);
}

void CEventQueue::send(T_EventRecord event) {
    std::unique_lock lock(m_mutex);
    if (m_events.size() >= kCapacity) {
        lock.unlock();
        ELM(ELM_FATAL, "Message could not be sent");
        return;
    }
    m_events.push_back(std::move(event));
    m_changed.notifyAll();
}

void CEventQueue::giveBack(T_EventRecord event) try {
    const std::lock_guard lock(m_mutex);
    m_events.push_front(std::move(event));
    m_changed.notifyAll();
} catch (const std::bad_alloc&) {
    ELM(ELM_WARNING, "Error putting message back in queue");
}

std::optional<T_EventRecord> CEventQueue::receive(const std::stop_token& stop) {
    const std::stop_callback wake(stop, [this] {
        const std::lock_guard lock(m_mutex);
        m_changed.notifyAll();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_cancelled || !m_events.empty() || stop.stop_requested(); });

    // A reader that is told to stop leaves a cancel to the others.
    if (m_cancelled && !stop.stop_requested()) {
        m_cancelled = false;
        return T_EventRecord{};
    }
    if (m_events.empty()) {
        return std::nullopt;
    }
    T_EventRecord event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

void CEventQueue::cancel() {
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_changed.notifyAll();
}

void CEventQueue::clear() {
    const std::lock_guard lock(m_mutex);
    m_events.clear();
    m_cancelled = false;
}
