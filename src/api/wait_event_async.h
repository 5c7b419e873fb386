#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "api/event_queue.h"
#include "qor/communication.h"
#include "runtime/os/condition.h"
#include "runtime/text/error.h"

using T_EventCallback = QOR_EventCallback;
using T_WaitEventAsyncParams = QOR_WaitEventAsyncParams;

// Calls the host's callback for the events of a queue, one at a time, on the task "WaitEventAsync".
//
// The registration lasts from start() to stop(). The task exists only while the library runs as well, so that the
// host may unload the library without having stopped it. All operations may be called from any thread and from
// the callback, which is why a task that is still in the callback takes over the next registration or run.
class CWaitEventAsync {
public:
    // It begins suspended. `queue` outlives it.
    explicit CWaitEventAsync(CEventQueue& queue);
    // Not while the callback runs.
    ~CWaitEventAsync();

    // Generic when a callback is registered already.
    E_Error start(const T_WaitEventAsyncParams& params);
    // Waits for a running callback, unless that is the caller. Generic when none is registered.
    E_Error stop();

    // For init.
    void resume();
    // For deInit: gives the callback a moment for the queued events and ends the task. False when the task lives
    // on because the callback has not returned; it may be the caller, or be waiting for the caller.
    [[nodiscard]] bool suspend();

private:
    class Task;
    using Lock = std::unique_lock<std::mutex>;
    enum class Phase { Running, Draining, Suspended };

    // All but serve(), the task's body, are called with m_mutex held.
    void serve();
    void deliver(Lock& lock, const T_EventRecord& event);
    bool hasWork() const;
    bool ensureTask();
    bool isTaskCurrent() const;
    void reapTask(Lock& lock);

    CEventQueue& m_queue;

    std::mutex m_mutex;  // guards the members below; not held during a wait for an event or during the callback
    CCondition m_progress;
    std::optional<T_WaitEventAsyncParams> m_params;
    Phase m_phase = Phase::Suspended;
    std::stop_source m_wake;  // takes the task out of its wait for an event
    bool m_serving = false;   // the task has not yet decided to end
    bool m_inCallback = false;
    std::uint64_t m_callbacksReturned = 0;
    std::unique_ptr<Task> m_task;
};

extern CProcessWide<CWaitEventAsync> g_waitEventAsync;
