/*
 * Turns deadlines on the getElapsedUs() clock into relative waits on a Boost condition variable.
 * The predicate loop in waitUntil() calls waitOnce() again after an early or spurious wake-up,
 * with the same deadline.
 */
#include "runtime/os/condition.h"

#include <boost/thread/condition_variable.hpp>

#include "runtime/os/clock.h"

struct CCondition::Variable : boost::condition_variable_any {};

Deadline deadlineIn(std::uint32_t ms) {
    return getElapsedUs() + std::uint64_t{ms} * 1000;
}

CCondition::CCondition() : m_variable(std::make_unique<Variable>()) {}

CCondition::~CCondition() = default;

void CCondition::notifyOne() {
    if (m_waiters != 0) {
        m_variable->notify_one();
    }
}

void CCondition::notifyAll() {
    if (m_waiters != 0) {
        m_variable->notify_all();
    }
}

bool CCondition::waitOnce(std::unique_lock<std::mutex>& lock, Deadline deadline) {
    const std::uint64_t now = getElapsedUs();
    if (now >= deadline) {
        return false;
    }
    // Counted before the wait gives up the mutex, so a notifier that gets it next finds the
    // waiter.
    ++m_waiters;
    if (deadline == kNoDeadline) {
        m_variable->wait(lock);
    } else {
        m_variable->wait_for(lock, boost::chrono::microseconds(deadline - now));
    }
    --m_waiters;
    return true;
}
