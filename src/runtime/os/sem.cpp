/*
 * Implements three kinds of semaphore with one counter of units: take() waits for a unit and
 * removes it, and give() puts one back and wakes a waiter. A Mutex adds an owner and a depth, so
 * that its owner can take it again without a unit.
 */
#include "runtime/os/sem.h"

#include <algorithm>

#include "runtime/log/elm_log.h"

namespace {

bool isValid(E_SemType type) {
    return type == E_SemType::Binary || type == E_SemType::Counting || type == E_SemType::Mutex;
}

// When a take() with this time-out stops waiting: never for kWaitForever (-1), at once for any other negative one.
Deadline takeDeadline(std::int32_t timeoutMs) {
    // A time-out of -5 becomes 0, and deadlineIn(0) is the present moment, which waitOnce() counts
    // as passed.
    return timeoutMs == CSem::kWaitForever ? kNoDeadline
                                           : deadlineIn(static_cast<std::uint32_t>(std::max(timeoutMs, 0)));
}

}  // namespace

CSem::CSem(const char* name, E_SemType type, E_SemState initialState)
    : m_name(name), m_type(type), m_units(type == E_SemType::Counting ? 0 : 1) {
    if (!isValid(type)) {
        ELM(ELM_FATAL, "Invalid semaphore type for %s", name);
        return;
    }
    if (initialState == E_SemState::Taken) {
        take(kNoWait);
    }
    ELM(ELM_LOG, "Semaphore %s created", name);
}

bool CSem::take(std::int32_t timeoutMs) {
    if (!checkType()) {
        return false;
    }
    const platform::ThreadId caller = platform::currentThreadId();
    std::unique_lock lock(m_mutex);
    // m_owner stays kNoThread for Binary and Counting, so there a second take by the same thread
    // needs a unit of its own.
    if (m_owner != caller) {
        if (m_units == 0 && !m_given.waitUntil(lock, takeDeadline(timeoutMs), [this] { return m_units != 0; })) {
            return false;
        }
        --m_units;
    }
    if (m_type == E_SemType::Mutex) {
        m_owner = caller;
        ++m_depth;
    }
    m_state.store(E_SemState::Taken, std::memory_order_release);
    return true;
}

bool CSem::give() {
    if (!checkType()) {
        return false;
    }
    std::unique_lock lock(m_mutex);
    if (m_type == E_SemType::Mutex && m_owner != platform::currentThreadId()) {
        lock.unlock();
        ELM(ELM_FATAL, "Semaphore could not be given");
        return false;
    }
    m_state.store(E_SemState::Free, std::memory_order_release);
    // After two takes the first give lowers the depth from 2 to 1 and leaves owner and units
    // alone; the second reaches 0 and frees the Mutex.
    if (m_type == E_SemType::Mutex && --m_depth != 0) {
        return true;
    }
    m_owner = platform::kNoThread;
    // Binary and Mutex are set to 1 rather than raised, so repeated gives store no extra take.
    m_units = m_type == E_SemType::Counting ? m_units + 1 : 1;
    m_given.notifyOne();
    return true;
}

bool CSem::flush() {
    ELM(ELM_FATAL, "Semaphore could not be flushed for %s", m_name);
    return false;
}

const char* CSem::typeName(E_SemType type) {
    switch (type) {
        case E_SemType::Binary: return "Binary";
        case E_SemType::Counting: return "Counting";
        case E_SemType::Mutex: return "Mutex";
    }
    return "*??Type??*";
}

bool CSem::checkType() const {
    if (!isValid(m_type)) {
        ELM(ELM_FATAL, "Semaphore not created yet");
    }
    return isValid(m_type);
}
