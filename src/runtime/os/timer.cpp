/*
 * Calls a callback on the timer's own thread once a time-out has passed. start() and restart() set
 * m_due, and run() sleeps until m_nextLook and fires when m_due has come. The mutex is released
 * during the callback, so rearm() and, as a rule, stop() go through awaitCallback() to let it
 * return first; fire() then holds the timer's thread back until those waiters are done.
 */
#include "runtime/os/timer.h"

#include <exception>
#include <utility>

#include "runtime/log/elm_log.h"
#include "runtime/os/clock.h"

CNonSystemTimer::CNonSystemTimer(std::string name, T_PriorityEnumeration priority)
    : CManagedTask(std::move(name), priority) {
    CTask::start();
}

CNonSystemTimer::~CNonSystemTimer() {
    {
        const Lock lock(m_mutex);
        m_ended = true;
        m_wakeUp.notifyOne();
    }
    join();
}

bool CNonSystemTimer::start(std::uint32_t timeoutMs, Callback callback, void* context, bool armNow) {
    const Lock lock(m_mutex);
    if (m_due != kNoDeadline || m_ended || !isRunning() || timeoutMs == 0 || callback == nullptr) {
        return false;
    }
    m_timeoutMs = timeoutMs;
    m_callback = callback;
    m_context = context;
    if (armNow) {
        arm();
    }
    return true;
}

bool CNonSystemTimer::stop(bool clearCallback, const void* context) {
    Lock lock(m_mutex);
    // A caller that passes the running callback's own context does not wait, and the false result
    // tells it that the callback has not returned.
    const bool leftRunning = m_inCallback && context != nullptr && context == m_context;
    if (!leftRunning) {
        awaitCallback(lock);
    }
    m_due = kNoDeadline;
    if (clearCallback) {
        m_callback = nullptr;
        m_context = nullptr;
    }
    return !leftRunning;
}

bool CNonSystemTimer::restart(std::uint32_t timeoutMs) {
    Lock lock(m_mutex);
    return rearm(lock, timeoutMs);
}

bool CNonSystemTimer::restart() {
    Lock lock(m_mutex);
    return rearm(lock, m_timeoutMs);
}

bool CNonSystemTimer::rearm(Lock& lock, std::uint32_t timeoutMs) {
    if (timeoutMs == 0 || m_callback == nullptr) {
        return false;
    }
    awaitCallback(lock);
    // Tested again because awaitCallback() may release the mutex, and a stop() or the destructor
    // may run meanwhile.
    if (m_ended || m_callback == nullptr) {
        return false;
    }
    m_timeoutMs = timeoutMs;
    arm();
    return true;
}

void CNonSystemTimer::arm() {
    m_due = deadlineIn(m_timeoutMs);
    // A later due time needs no wake-up: with m_nextLook at 5 s and m_due moved to 8 s, run()
    // wakes at 5 s, finds nothing due and sleeps on to 8 s.
    if (m_due < m_nextLook) {
        m_nextLook = m_due;
        m_wakeUp.notifyOne();
    }
}

void CNonSystemTimer::awaitCallback(Lock& lock) {
    // On the timer's own thread the wait would be for itself and could not end.
    if (!m_inCallback || isCurrent()) {
        return;
    }
    ++m_awaitingCallback;
    m_callbackReturned.wait(lock, [this] { return !m_inCallback; });
    --m_awaitingCallback;
    m_wakeUp.notifyOne();
}

void CNonSystemTimer::run() {
    Lock lock(m_mutex);
    while (!m_ended) {
        const Deadline look = m_nextLook;
        if (m_wakeUp.waitUntil(lock, look, [&] { return m_ended || m_nextLook != look; })) {
            continue;
        }
        m_nextLook = m_due;
        if (m_due <= getElapsedUs()) {
            fire(lock);
        }
    }
}

void CNonSystemTimer::fire(Lock& lock) {
    const Callback callback = m_callback;
    void* const context = m_context;
    // Disarmed before the call, so a restart() made by the callback stays in force.
    m_due = m_nextLook = kNoDeadline;
    m_inCallback = true;
    lock.unlock();
    try {
        callback(context);
    } catch (const std::exception& error) {
        ELM(ELM_FATAL, "Callback of timer '%s' ended with an exception: %s", getName(), error.what());
    }
    lock.lock();
    m_inCallback = false;
    m_callbackReturned.notifyAll();
    // Or a callback that arms its timer again could keep them waiting for ever.
    m_wakeUp.wait(lock, [this] { return m_awaitingCallback == 0; });
}
