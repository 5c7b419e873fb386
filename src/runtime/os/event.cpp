/*
 * Keeps a flag under a mutex and lets threads wait on a condition until it is set. CMultiEvent
 * drives such an event from its word of flags, changing both under its own mutex so that they
 * agree.
 */
#include "runtime/os/event.h"

void CEvent::set() {
    const std::lock_guard lock(m_mutex);
    if (m_signalled) {
        return;
    }
    m_signalled = true;
    if (m_manualReset) {
        m_changed.notifyAll();
    } else {
        m_changed.notifyOne();
    }
}

void CEvent::reset() {
    const std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool CEvent::wait(std::uint32_t timeoutMs) {
    const Deadline deadline = timeoutMs == kWaitForever ? kNoDeadline : deadlineIn(timeoutMs);
    std::unique_lock lock(m_mutex);
    if (!m_changed.waitUntil(lock, deadline, [this] { return m_signalled; })) {
        return false;
    }
    // An auto-reset event turns false here under the same hold of the mutex, so one set() lets one
    // wait() through.
    m_signalled = m_manualReset;
    return true;
}

void CMultiEvent::setFlags(std::uint32_t bits) {
    const std::lock_guard lock(m_mutex);
    m_flags |= bits;
    if (m_flags != 0) {
        m_pending.set();
    }
}

void CMultiEvent::clearFlags(std::uint32_t bits) {
    const std::lock_guard lock(m_mutex);
    m_flags &= ~bits;
    if (m_flags == 0) {
        m_pending.reset();
    }
}

std::uint32_t CMultiEvent::getFlags() const {
    const std::lock_guard lock(m_mutex);
    return m_flags;
}
