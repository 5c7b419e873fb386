#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/thread.h"

class CEvent;

enum class T_PriorityEnumeration : std::int32_t {
    Idle = -15,
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
    TimeCritical = 15,
};

// One named thread, which runs once. All operations may be called from any thread, and failures are logged.
//
// An exception that leaves the body is logged and ends the task. Inside a body, catch std::exception and never
// everything: a forced termination may unwind the stack, and swallowing that aborts the process.
class CTask {
public:
    // An invalid priority becomes Normal when the task starts.
    CTask(std::string name, T_PriorityEnumeration priority, std::function<void()> body);
    // Ends with joinOrTerminate().
    virtual ~CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // Makes the thread, or warns when that was done before, and applies the priority. False when either failed.
    bool start();

    // Waits without limit until the thread is gone; at once when there never was one. False, without waiting,
    // only on the task's own thread.
    bool join();

    // Whether start() has made the thread, which may have ended since.
    bool isStarted() const;
    // True from start() until the body has returned.
    bool isRunning() const;
    // Whether the caller is the task's own thread.
    bool isCurrent() const;
    const std::string& getName() const;

    // Both fail before the start.
    bool setPriority(T_PriorityEnumeration priority);
    std::optional<T_PriorityEnumeration> getPriority() const;

    // Halts the thread wherever it is, whatever locks it holds. Returns the count of suspensions before the
    // call: 0 without a thread, -1 on failure.
    std::int32_t suspend();
    // Undoes one suspension and returns the count before the call. Without a thread it is start(): 1 or 0.
    std::int32_t resume();

protected:
    // Gives the body 1000 ms to return and then ends the thread by force. Does nothing on the task's own
    // thread, or when that is gone.
    void joinOrTerminate();

private:
    friend class CManagedTask;
    struct TaskInternal;

    // Starts a task that has no thread yet. Its body begins when `barrier` is set.
    void startBehind(const std::shared_ptr<CEvent>& barrier);

    const std::shared_ptr<TaskInternal> m_internal;  // shared with the thread, which may delete its own task
};

// The form that every thread of the library takes: a task whose body is run(), and which startAll() knows.
//
// run() uses the derived object, so the destructor of the most derived class tells it to return and then calls
// join() or joinOrTerminate(). For the same reason start() may be called only on a whole object: as the last act of
// the most derived constructor or at any time after it, and never once that destructor has begun. It is called once;
// a caller that may come again, such as a link opened anew, asks isStarted() first.
class CManagedTask : public CTask {
public:
    explicit CManagedTask(std::string name, T_PriorityEnumeration priority = T_PriorityEnumeration::Normal);
    ~CManagedTask() override;

    // Starts, as one batch, every managed task that the calling thread has made and that has no thread yet. No
    // body of the batch begins before all its threads exist.
    //
    // Tasks made by other threads are left to their makers, who may still be constructing them. A task that is
    // started meanwhile by start() is no part of the batch and does not wait for it.
    static void startAll();

protected:
    virtual void run() = 0;

private:
    const platform::ThreadId m_maker = platform::currentThreadId();
};
