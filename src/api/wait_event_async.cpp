#include "api/wait_event_async.h"

#include <new>
#include <utility>

#include "api/export_frame.h"
#include "runtime/os/task.h"

namespace {

constexpr std::uint32_t kDrainMs = 500;

// In the log, the task is one more reader that waits for one event after another.
void logWait() {
    logCall("waitForEventEx");
    logCall("waitForEventDataEx");
}

}  // namespace

CProcessWide<CWaitEventAsync> g_waitEventAsync(*EventQueue);

class CWaitEventAsync::Task final : public CManagedTask {
public:
    explicit Task(CWaitEventAsync& owner) : CManagedTask("WaitEventAsync"), m_owner(owner) { start(); }
    ~Task() override { join(); }

private:
    void run() override { m_owner.serve(); }

    CWaitEventAsync& m_owner;
};

CWaitEventAsync::CWaitEventAsync(CEventQueue& queue) : m_queue(queue) {}

CWaitEventAsync::~CWaitEventAsync() {
    stop();
}

E_Error CWaitEventAsync::start(const T_WaitEventAsyncParams& params) {
    const Lock lock(m_mutex);
    if (m_params) {
        return E_Error::Generic;
    }
    m_params = params;
    if (!ensureTask()) {
        m_params.reset();
        return E_Error::Internal;
    }
    return E_Error::Ok;
}

E_Error CWaitEventAsync::stop() {
    Lock lock(m_mutex);
    if (!m_params) {
        return E_Error::Generic;
    }
    m_params.reset();
    m_wake.request_stop();
    if (m_inCallback && !isTaskCurrent()) {
        m_progress.wait(lock, [this, before = m_callbacksReturned] { return m_callbacksReturned != before; });
    }
    reapTask(lock);
    return E_Error::Ok;
}

void CWaitEventAsync::resume() {
    const Lock lock(m_mutex);
    m_phase = Phase::Running;
    ensureTask();
}

bool CWaitEventAsync::suspend() {
    Lock lock(m_mutex);
    m_phase = Phase::Draining;
    m_wake.request_stop();
    if (!isTaskCurrent()) {
        m_progress.waitUntil(lock, deadlineIn(kDrainMs), [this] { return !m_serving; });
    }
    m_phase = Phase::Suspended;
    reapTask(lock);
    return !m_task;
}

void CWaitEventAsync::serve() {
    Lock lock(m_mutex);
    bool newWait = true;
    while (hasWork()) {
        if (std::exchange(newWait, false)) {
            logWait();
        }
        const bool draining = m_phase == Phase::Draining;
        const std::stop_token wake = m_wake.get_token();
        lock.unlock();
        std::optional<T_EventRecord> event = m_queue.receive(wake);
        lock.lock();

        if (!event) {
            if (draining && m_phase == Phase::Draining) {
                break;
            }
        } else if (hasWork()) {
            newWait = event->endsWaitFor(m_params->mask);
            deliver(lock, *event);
        } else if (event->type != EventNone) {
            m_queue.giveBack(std::move(*event));
        }
    }
    m_serving = false;
    m_progress.notifyAll();
}

void CWaitEventAsync::deliver(Lock& lock, const T_EventRecord& event) {
    logEventReceived(event);
    if (m_params->callback == nullptr || (event.type & m_params->mask) == 0) {
        return;
    }
    const T_EventCallback callback = m_params->callback;
    m_inCallback = true;
    lock.unlock();
    guardExport([&] { callback(event.type, event.identifier.c_str(), event.parameter); });
    lock.lock();
    m_inCallback = false;
    ++m_callbacksReturned;
    m_progress.notifyAll();
}

bool CWaitEventAsync::hasWork() const {
    return m_params && (m_params->mask & kAllEvents) != 0 && m_phase != Phase::Suspended;
}

// False when a task is needed and cannot be started.
bool CWaitEventAsync::ensureTask() try {
    if (!hasWork() || m_phase == Phase::Draining) {
        return true;
    }
    m_wake = {};
    if (!m_serving) {
        m_task.reset();
        m_task = std::make_unique<Task>(*this);
        m_serving = m_task->isStarted();
    }
    m_progress.notifyAll();
    return m_serving;
} catch (const std::bad_alloc&) {
    return false;
}

bool CWaitEventAsync::isTaskCurrent() const {
    return m_task && m_task->isCurrent();
}

// Joins the task unless it is in the callback or has been given new work.
void CWaitEventAsync::reapTask(Lock& lock) {
    m_progress.wait(lock, [this] { return !m_serving || m_inCallback || hasWork(); });
    if (!m_serving) {
        m_task.reset();
    }
}
