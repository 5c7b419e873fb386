#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Tells the living threads of the process apart. Never kNoThread.
using ThreadId = std::uintptr_t;
inline constexpr ThreadId kNoThread = 0;

ThreadId currentThreadId();

// One thread of the operating system. It never receives a signal that is meant for the host. All operations
// may be called from any thread; of join() and terminate() only one, once.
class Thread {
public:
    // Runs `body` on a new thread with the default stack. Null when the system refuses one.
    static std::unique_ptr<Thread> start(std::function<void()> body);

    // A thread that was neither joined nor terminated runs on by itself.
    virtual ~Thread() = default;

    // `priority` is on the Windows scale: -15 to 15, with 0 for normal. False when the system refuses it.
    virtual bool setPriority(std::int32_t priority) = 0;

    // The thread stands still, wherever it is, while it has more suspensions than resumptions. Both return
    // the count of suspensions before the call, or -1 on failure.
    virtual std::int32_t suspend() = 0;
    virtual std::int32_t resume() = 0;

    // Returns when the thread is gone, so that its code may be unloaded. Not from the thread itself.
    virtual void join() = 0;

    // In place of join(): ends the thread by force. No more of the body runs after the return. Its locks may
    // stay taken. Where its stack is unwound, the body must let abi::__forced_unwind pass.
    virtual void terminate() = 0;
};

}  // namespace platform
