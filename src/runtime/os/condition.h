#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

// A moment on the clock of getElapsedUs().
using Deadline = std::uint64_t;
inline constexpr Deadline kNoDeadline = std::numeric_limits<Deadline>::max();

Deadline deadlineIn(std::uint32_t ms);

// A condition variable whose timed waits ignore changes of the time of day, which the standard one does not
// on Windows. Every call is made with the same mutex held; a notification without a waiter costs one test.
class CCondition {
public:
    CCondition();
    ~CCondition();

    void notifyOne();
    void notifyAll();

    // Waits until `ready()` holds or the deadline has passed, and returns whether it holds.
    template <class Predicate>
    bool waitUntil(std::unique_lock<std::mutex>& lock, Deadline deadline, Predicate ready) {
        while (!ready()) {
            if (!waitOnce(lock, deadline)) {
                return false;
            }
        }
        return true;
    }

    template <class Predicate>
    void wait(std::unique_lock<std::mutex>& lock, Predicate ready) {
        waitUntil(lock, kNoDeadline, ready);
    }

private:
    struct Variable;

    // False, without waiting, when the deadline has passed.
    bool waitOnce(std::unique_lock<std::mutex>& lock, Deadline deadline);

    std::unique_ptr<Variable> m_variable;
    std::uint32_t m_waiters = 0;
};
