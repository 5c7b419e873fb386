/*
 * Stores messages in a ring of bytes, where m_first is the slot of the next one to go out and
 * m_count how many are queued from there on. Senders wait on m_room and receivers on m_arrival,
 * and each side wakes one thread of the other after it has moved a message.
 */
#include "runtime/os/msg_queue.h"

#include <algorithm>

#include "runtime/log/elm_log.h"

namespace {

// When a receive() with this time-out stops waiting: never for kWaitForever (1), at once for 0 or less.
Deadline receiveDeadline(std::int32_t timeoutMs) {
    if (timeoutMs == CMsgM::kWaitForever) {
        return kNoDeadline;
    }
    return timeoutMs > 0 ? deadlineIn(static_cast<std::uint32_t>(timeoutMs)) : Deadline{0};
}

}  // namespace

CMsgM::CMsgM(std::uint32_t capacity, std::uint32_t messageSize)
    : m_capacity(capacity), m_messageSize(messageSize), m_ring(std::size_t{capacity} * messageSize) {}

bool CMsgM::send(const void* message, E_SendMode mode, E_QueueEnd end) {
    std::unique_lock lock(m_mutex);
    if (mode == E_SendMode::NoWait && m_count == m_capacity) {
        lock.unlock();
        ELM(ELM_FATAL, "Message could not be sent");
        return false;
    }
    m_room.wait(lock, [this] { return m_count < m_capacity; });

    if (end == E_QueueEnd::Front) {
        // Steps back one slot, so that slot(0) is free for the new message; with capacity 4,
        // m_first 0 becomes (0 + 4 - 1) % 4 = 3.
        m_first = (m_first + m_capacity - 1) % m_capacity;
    }
    std::copy_n(static_cast<const std::byte*>(message), m_messageSize, slot(end == E_QueueEnd::Front ? 0 : count()));
    ++m_count;
    m_arrival.notifyOne();
    return true;
}

bool CMsgM::receive(void* message, std::int32_t timeoutMs) {
    const Deadline deadline = receiveDeadline(timeoutMs);
    std::unique_lock lock(m_mutex);
    if (!m_arrival.waitUntil(lock, deadline, [this] { return m_count != 0 || m_cancelled; }) || m_cancelled) {
        // The first receiver to get here uses the cancel up; others that cancel() woke find it
        // false and go back to waiting for a message.
        m_cancelled = false;
        return false;
    }
    std::copy_n(slot(0), m_messageSize, static_cast<std::byte*>(message));
    m_first = (m_first + 1) % m_capacity;
    --m_count;
    m_room.notifyOne();
    return true;
}

void CMsgM::cancel() {
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_arrival.notifyAll();
}

void CMsgM::clear() {
    const std::lock_guard lock(m_mutex);
    m_count = 0;
    m_cancelled = false;
    m_room.notifyAll();
}

std::byte* CMsgM::slot(std::uint32_t index) {
    // With capacity 4, m_first 3 and index 2, this is slot 5 % 4 = 1.
    return m_ring.data() + std::size_t{(m_first + index) % m_capacity} * m_messageSize;
}
