/*
 * Runs a function on a named thread and ties the end of that thread to the task. CTask is a handle
 * on a TaskInternal, which the thread shares, so a body may delete its own task and still return
 * through valid state. start() makes the thread, threadMain() runs the body and then sets `ended`,
 * and join() and joinOrTerminate() wait for that event before they join the thread. CManagedTask
 * also enters itself in a process-wide list, from which startAll() starts a batch behind one
 * barrier.
 */
#include "runtime/os/task.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/log/elm_log.h"
#include "runtime/object/process_wide.h"
#include "runtime/os/event.h"

namespace {

constexpr std::uint32_t kTerminateAfterMs = 1000;

// The pointers are not owned: a managed task adds itself when constructed and removes itself when
// destroyed.
struct TaskList {
    std::mutex mutex;                  // taken before that of a task
    std::vector<CManagedTask*> tasks;  // oldest first
};

// Made before, and so destroyed after, every process-wide object that might own a task.
[[gnu::init_priority(101)]] CProcessWide<TaskList> g_taskList;

// Accepts -15, -2 to 2 and 15; a value between these, such as 7, is refused.
bool isValid(T_PriorityEnumeration priority) {
    using enum T_PriorityEnumeration;
    return priority == Idle || (priority >= Lowest && priority <= Highest) || priority == TimeCritical;
}

}  // namespace

struct CTask::TaskInternal : std::enable_shared_from_this<TaskInternal> {
    TaskInternal(std::string taskName, T_PriorityEnumeration taskPriority, std::function<void()> taskBody)
        : name(std::move(taskName)), body(std::move(taskBody)), priority(taskPriority) {}

    // Both are called with `mutex` held.
    bool start(const std::shared_ptr<CEvent>& barrier);
    bool applyPriority(T_PriorityEnumeration requested);

    void threadMain(CEvent* barrier);
    void markEnded();
    // Null before the start, and the same ever after.
    platform::Thread* findThread();

    const std::string name;
    const std::function<void()> body;
    std::atomic<bool> running = false;
    std::atomic<platform::ThreadId> threadId = platform::kNoThread;  // while the body runs
    CManualResetEvent ended;

    std::mutex mutex;
    T_PriorityEnumeration priority;            // guarded by mutex
    std::unique_ptr<platform::Thread> thread;  // guarded by mutex

    std::mutex joinMutex;
    bool joined = false;  // guarded by joinMutex
};

bool CTask::TaskInternal::start(const std::shared_ptr<CEvent>& barrier) {
    // Set before the thread exists, because a short body may reach markEnded() before
    // Thread::start() returns, and a later store would leave the task marked as running.
    running = true;
    try {
        // The lambda holds shares of this object and of the barrier, so neither depends on the
        // caller's own pointers staying alive.
        thread = platform::Thread::start([self = shared_from_this(), barrier] { self->threadMain(barrier.get()); });
    } catch (const std::bad_alloc&) {
        thread = nullptr;
    }
    if (!thread) {
        running = false;
        ELM(ELM_SEVERE, "Task '%s' could not be started.", name);
        return false;
    }
    return applyPriority(priority);
}

bool CTask::TaskInternal::applyPriority(T_PriorityEnumeration requested) {
    // The corrected value is stored even if the platform then refuses it; 7, for example, is kept
    // as Normal (0).
    priority = isValid(requested) ? requested : T_PriorityEnumeration::Normal;
    if (priority != requested) {
        ELM(ELM_WARNING, "Priority %d for task '%s' invalid. Assuming normal priority (%d).", requested, name,
            priority);
    }
    if (!thread->setPriority(static_cast<std::int32_t>(priority))) {
        ELM(ELM_WARNING, "Priority %d for Task '%s' cannot be set.", requested, name);
        return false;
    }
    return true;
}

void CTask::TaskInternal::threadMain(CEvent* barrier) {
    threadId = platform::currentThreadId();
    try {
        if (barrier != nullptr) {
            barrier->wait();
        }
        body();
    } catch (const std::exception& error) {
        ELM(ELM_FATAL, "Task '%s' ended with an exception: %s", name, error.what());
    } catch (...) {
        // What is no C++ exception is the unwinding of a forced termination, which must go on.
        if (!std::current_exception()) {
            throw;
        }
        ELM(ELM_FATAL, "Task '%s' ended with an exception.", name);
    }
    markEnded();
}

// Sets the event last, so that a thread it releases already sees the task as not running.
void CTask::TaskInternal::markEnded() {
    threadId = platform::kNoThread;
    running = false;
    ended.set();
}

// The pointer stays good after the mutex is left, since a thread once made is not replaced and is
// freed with this object.
platform::Thread* CTask::TaskInternal::findThread() {
    const std::lock_guard lock(mutex);
    return thread.get();
}

CTask::CTask(std::string name, T_PriorityEnumeration priority, std::function<void()> body)
    : m_internal(std::make_shared<TaskInternal>(std::move(name), priority, std::move(body))) {}

CTask::~CTask() {
    ELM(ELM_LOG, "Task '%s' is deleted", getName());
    joinOrTerminate();
}

bool CTask::start() {
    // The body may delete the task before this call has returned.
    const std::shared_ptr<TaskInternal> internal = m_internal;
    // Declared after `internal`, so the mutex is unlocked before that share is dropped, which may
    // be the last.
    const std::lock_guard lock(internal->mutex);
    if (internal->thread) {
        ELM(ELM_WARNING, "Task '%s' already started.", internal->name);
        return internal->applyPriority(internal->priority);
    }
    return internal->start(nullptr);
}

void CTask::startBehind(const std::shared_ptr<CEvent>& barrier) {
    const std::lock_guard lock(m_internal->mutex);
    if (!m_internal->thread) {
        m_internal->start(barrier);
    }
}

bool CTask::join() {
    if (isCurrent()) {
        return false;
    }
    if (isStarted()) {
        // Waits without limit first, so the timed wait in joinOrTerminate() finds the event set
        // and a body that is still running is not terminated.
        m_internal->ended.wait();
        joinOrTerminate();
    }
    return true;
}

void CTask::joinOrTerminate() {
    platform::Thread* thread = m_internal->findThread();
    if (thread == nullptr || isCurrent()) {
        return;
    }
    // Held through the whole join, so a second caller waits here until the first is done and then
    // finds `joined` true.
    const std::lock_guard lock(m_internal->joinMutex);
    if (std::exchange(m_internal->joined, true)) {
        return;
    }
    if (m_internal->ended.wait(kTerminateAfterMs)) {
        thread->join();
        return;
    }
    ELM(ELM_SEVERE, "Task '%s' did not join within %dms", getName(), kTerminateAfterMs);
    thread->terminate();
    // The terminated thread may not get to its own markEnded(), and threads in join() would then
    // wait for ever.
    m_internal->markEnded();
    ELM(ELM_SEVERE, "Task '%s' terminated after 1s.", getName());
}

bool CTask::isStarted() const {
    return m_internal->findThread() != nullptr;
}

bool CTask::isRunning() const {
    return m_internal->running;
}

bool CTask::isCurrent() const {
    return m_internal->threadId == platform::currentThreadId();
}

const std::string& CTask::getName() const {
    return m_internal->name;
}

bool CTask::setPriority(T_PriorityEnumeration priority) {
    const std::lock_guard lock(m_internal->mutex);
    if (!m_internal->thread) {
        ELM(ELM_SEVERE, "Can't set priority for task '%s'. Task not started.", getName());
        return false;
    }
    return m_internal->applyPriority(priority);
}

std::optional<T_PriorityEnumeration> CTask::getPriority() const {
    const std::lock_guard lock(m_internal->mutex);
    if (!m_internal->thread) {
        ELM(ELM_SEVERE, "Can't get priority for '%s'. Thread not started.", getName());
        return std::nullopt;
    }
    return m_internal->priority;
}

std::int32_t CTask::suspend() {
    platform::Thread* thread = m_internal->findThread();
    return thread != nullptr ? thread->suspend() : 0;
}

std::int32_t CTask::resume() {
    platform::Thread* thread = m_internal->findThread();
    return thread != nullptr ? thread->resume() : static_cast<std::int32_t>(start());
}

// Construction registers the task but does not start it. The lambda calls the virtual run() on the
// new thread, by when the derived object must be complete.
CManagedTask::CManagedTask(std::string name, T_PriorityEnumeration priority)
    : CTask(std::move(name), priority, [this] { run(); }) {
    const std::lock_guard lock(g_taskList->mutex);
    g_taskList->tasks.push_back(this);
}

CManagedTask::~CManagedTask() {
    // Waits while startAll() walks the list, so the pointers it uses there stay valid.
    const std::lock_guard lock(g_taskList->mutex);
    std::erase(g_taskList->tasks, this);
}

void CManagedTask::startAll() {
    const auto barrier = std::make_shared<CManualResetEvent>();
    const std::lock_guard lock(g_taskList->mutex);
    for (CManagedTask* task : g_taskList->tasks) {
        if (task->m_maker == platform::currentThreadId()) {
            task->startBehind(barrier);
        }
    }
    barrier->set();
}
