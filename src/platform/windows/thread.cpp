#include "platform/thread.h"

#include <windows.h>

#include <process.h>

#include <cstdlib>
#include <ctime>
#include <utility>

namespace platform {
namespace {

using Body = std::function<void()>;

constexpr DWORD kTerminatedExitCode = 0xFFFF;

unsigned __stdcall threadMain(void* argument) {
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
    }

private:
    HANDLE m_handle = nullptr;
};

}  // namespace

ThreadId currentThreadId() {
    return GetCurrentThreadId();
}

std::unique_ptr<Thread> Thread::start(std::function<void()> body) {
    auto thread = std::make_unique<WindowsThread>();
    return thread->launch(std::move(body)) ? std::move(thread) : nullptr;
}

}  // namespace platform
