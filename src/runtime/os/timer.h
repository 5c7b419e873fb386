#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "runtime/os/condition.h"
#include "runtime/os/task.h"

// A one-shot timer with a thread of its own, on which it calls its callback. All operations may be called from
// any thread, the callback's included, and normally cost no more than an uncontended lock.
//
// The timer is idle from the moment its callback begins. On another thread, stop() and restart() wait for a
// callback that is under way, so their caller must hold nothing that the callback needs.
class CNonSystemTimer final : public CManagedTask {
public:
    using Callback = void (*)(void* context);

    // Starts the thread.
    explicit CNonSystemTimer(std::string name, T_PriorityEnumeration priority = T_PriorityEnumeration::Normal);
    // Waits for a callback that is under way and calls no further one. Not from the callback.
    ~CNonSystemTimer() override;

    // Stores the three values and arms the timer, or leaves that to restart(). False, with nothing stored, when
    // the timer is armed or has no thread, the time-out is 0 or the callback null. Never waits.
    bool start(std::uint32_t timeoutMs, Callback callback, void* context, bool armNow);

    // Disarms the timer and, if asked, forgets callback and context. While a callback is under way and `context`
    // is the stored, non-null one, it does not wait for that callback and returns false.
    bool stop(bool clearCallback, const void* context = nullptr);

    // Arms the timer anew, with the given or the stored time-out. False when that is 0 or no callback is stored.
    bool restart(std::uint32_t timeoutMs);
    bool restart();

private:
    using Lock = std::unique_lock<std::mutex>;

    void run() override;
    void fire(Lock& lock);
    void awaitCallback(Lock& lock);
    bool rearm(Lock& lock, std::uint32_t timeoutMs);
    void arm();

    std::mutex m_mutex;  // guards all members; not held during the callback
    CCondition m_wakeUp;
    CCondition m_callbackReturned;
    Callback m_callback = nullptr;
    void* m_context = nullptr;
    std::uint32_t m_timeoutMs = 0;
    Deadline m_due = kNoDeadline;  // kNoDeadline while idle
    // When the thread next looks at m_due, and never later than that. Disarming leaves it alone, so that the
    // thread need not be woken for any time-out that ends after it.
    Deadline m_nextLook = kNoDeadline;
    std::uint32_t m_awaitingCallback = 0;  // threads that go first when the callback returns
    bool m_inCallback = false;
    bool m_ended = false;
};
