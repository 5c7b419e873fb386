#include "platform/thread.h"

#include <windows.h>

#include <process.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/windows/running_threads.h"

namespace platform {
namespace {

using Body = std::function<void()>;

constexpr DWORD kTerminatedExitCode = 0xFFFF;

// The threads that run a body now, each by a handle that it owns itself. A thread that the end of the process stops
// leaves its handle here. Beyond the last slot a thread goes unlisted.
constinit std::array<std::atomic<HANDLE>, 256> g_running{};

class RunningThread {
public:
    RunningThread() {
        const HANDLE process = GetCurrentProcess();
        if (!DuplicateHandle(process, GetCurrentThread(), process, &m_handle,
                             SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
            m_handle = nullptr;
            return;
        }
        for (std::atomic<HANDLE>& slot : g_running) {
            HANDLE free = nullptr;
            if (slot.compare_exchange_strong(free, m_handle)) {
                m_slot = &slot;
                break;
            }
        }
    }

    ~RunningThread() {
        if (m_slot != nullptr) {
            m_slot->store(nullptr);
        }
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }

    RunningThread(const RunningThread&) = delete;
    RunningThread& operator=(const RunningThread&) = delete;

private:
    HANDLE m_handle = nullptr;
    std::atomic<HANDLE>* m_slot = nullptr;
};

// For a thread that was ended by force, and so could not take its handle off the list itself. While the caller
// holds a handle of it, its id cannot go to another thread.
void unlist(DWORD threadId) {
    for (std::atomic<HANDLE>& slot : g_running) {
        HANDLE thread = slot.load();
        if (thread != nullptr && GetThreadId(thread) == threadId && slot.compare_exchange_strong(thread, nullptr)) {
            CloseHandle(thread);
            return;
        }
    }
}

unsigned __stdcall threadMain(void* argument) {
    const RunningThread running;
    const std::unique_ptr<Body> body(static_cast<Body*>(argument));
    // The C runtime keeps a generator for each thread, and starts all of them alike.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    (*body)();
    return 0;
}

class WindowsThread final : public Thread {
public:
    ~WindowsThread() override {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }

    bool launch(Body body) {
        auto argument = std::make_unique<Body>(std::move(body));
        m_handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, threadMain, argument.get(), 0, nullptr));
        if (m_handle == nullptr) {
            return false;
        }
        static_cast<void>(argument.release());
        return true;
    }

    bool setPriority(std::int32_t priority) override { return SetThreadPriority(m_handle, priority) != 0; }

    std::int32_t suspend() override {
        const DWORD before = SuspendThread(m_handle);
        // That was only a request. Reading the thread's registers waits until it stands still.
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(m_handle, &context);
        return static_cast<std::int32_t>(before);
    }

    std::int32_t resume() override { return static_cast<std::int32_t>(ResumeThread(m_handle)); }
    void join() override { WaitForSingleObject(m_handle, INFINITE); }

    void terminate() override {
        // Wine would let a running thread go on for a moment, or end it while it holds one of Wine's own locks.
        suspend();
        TerminateThread(m_handle, kTerminatedExitCode);
        join();
        unlist(GetThreadId(m_handle));
    }

private:
    HANDLE m_handle = nullptr;
};

}  // namespace

void awaitStoppedThreads(std::chrono::milliseconds patience) noexcept {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(patience.count());
    for (const std::atomic<HANDLE>& slot : g_running) {
        const HANDLE thread = slot.load();
        if (thread == nullptr || GetThreadId(thread) == GetCurrentThreadId()) {
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        // A thread that ends just now closes its handle: then the wait fails at once, or lasts out the patience
        // when the value has already gone to another object.
        WaitForSingleObject(thread, now < end ? static_cast<DWORD>(end - now) : 0);
    }
}

ThreadId currentThreadId() {
    return GetCurrentThreadId();
}

std::unique_ptr<Thread> Thread::start(std::function<void()> body) {
    auto thread = std::make_unique<WindowsThread>();
    return thread->launch(std::move(body)) ? std::move(thread) : nullptr;
}

}  // namespace platform
