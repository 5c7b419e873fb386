#include "platform/thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <type_traits>
#include <utility>

namespace platform {
namespace {

// A thread is suspended inside the handler of this signal. Linux never raises it, so it can stay unblocked
// without catching one of the host's, and the handler is installed only for the moment of a suspension.
constexpr int kSuspendSignal = SIGSTKFLT;

// How long a cancelled thread has to reach a cancellation point and unwind.
constexpr time_t kUnwindSeconds = 1;

// What a thread shares with its owner.
struct Control {
    std::atomic<pid_t> kernelId = 0;  // 0 until the thread has begun
    std::atomic<bool> ended = false;
    std::atomic<bool> cancelled = false;
    std::atomic<std::int32_t> suspensions = 0;  // a futex
    std::atomic<bool> signalPending = false;
};

struct Launch {
    std::function<void()> body;
    std::shared_ptr<Control> control;
};

thread_local Control* g_ownControl = nullptr;

constinit std::mutex g_handlerMutex;       // held while the signal handler is installed
constinit std::mutex g_cancellationMutex;  // held while the terminate handler is installed
static_assert(std::is_trivially_destructible_v<std::mutex>);

constinit std::atomic<std::terminate_handler> g_hostsTerminateHandler = std::abort;

// Safe inside a signal handler.
void standStill(Control& control) {
    while (const std::int32_t suspensions = control.suspensions) {
        syscall(SYS_futex, &control.suspensions, FUTEX_WAIT_PRIVATE, suspensions, nullptr);
    }
}

void release(Control& control) {
    syscall(SYS_futex, &control.suspensions, FUTEX_WAKE_PRIVATE, 1);
}

void onSuspendSignal(int /*signal*/) {
    if (Control* control = g_ownControl) {
        const int savedErrno = errno;
        control->signalPending = false;
        standStill(*control);
        errno = savedErrno;
    }
}

void maskSuspendSignal(int how) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, kSuspendSignal);
    pthread_sigmask(how, &signals, nullptr);
}

// The time in which a thread can be suspended. It also ends when the thread is cancelled.
class ControlScope {
public:
    explicit ControlScope(Control& control) {
        g_ownControl = &control;
        control.kernelId = gettid();
        maskSuspendSignal(SIG_UNBLOCK);
    }

    ~ControlScope() {
        maskSuspendSignal(SIG_BLOCK);
        std::exchange(g_ownControl, nullptr)->ended = true;
    }
};

// A cancellation that reaches a noexcept function, and so any destructor, calls std::terminate(). While an object
// of this class lives, that stops the cancelled thread instead of the host.
class CancellationGuard {
public:
    CancellationGuard() { g_hostsTerminateHandler = std::set_terminate(onTerminate); }

    ~CancellationGuard() {
        // The host may have chosen another handler meanwhile.
        if (std::get_terminate() == onTerminate) {
            std::set_terminate(g_hostsTerminateHandler);
        }
    }

private:
    [[noreturn]] static void onTerminate() {
        while (g_ownControl != nullptr && g_ownControl->cancelled) {
            pause();
        }
        g_hostsTerminateHandler.load()();
        std::abort();
    }

    const std::lock_guard<std::mutex> m_lock{g_cancellationMutex};
};

void* threadMain(void* argument) {
    const std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
    const ControlScope scope(*launch->control);
    launch->body();
    return nullptr;
}

// Everything but the signals that report a thread's own faults.
sigset_t asynchronousSignals() {
    sigset_t signals;
    sigfillset(&signals);
    for (const int fault : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP}) {
        sigdelset(&signals, fault);
    }
    return signals;
}

class PosixThread final : public Thread {
public:
    ~PosixThread() override {
        if (m_joinable) {
            pthread_detach(m_handle);
        }
    }

    bool launch(std::function<void()> body) {
        auto argument = std::make_unique<Launch>(Launch{std::move(body), m_control});
        // The new thread inherits the mask, which leaves no moment in which it could take a signal.
        const sigset_t blocked = asynchronousSignals();
        sigset_t callersMask;
        pthread_sigmask(SIG_SETMASK, &blocked, &callersMask);
        m_joinable = pthread_create(&m_handle, nullptr, threadMain, argument.get()) == 0;
        pthread_sigmask(SIG_SETMASK, &callersMask, nullptr);
        if (m_joinable) {
            static_cast<void>(argument.release());
        }
        return m_joinable;
    }

    // A priority is a niceness relative to the one that the thread inherited. Raising it takes a privilege.
    bool setPriority(std::int32_t priority) override {
        const std::lock_guard lock(m_mutex);
        if (priority == m_priority || m_control->ended) {
            return true;
        }
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(kernelId()), m_normalNiceness - priority) != 0) {
            return false;
        }
        m_priority = priority;
        return true;
    }

    std::int32_t suspend() override {
        if (g_ownControl == m_control.get()) {
            const std::int32_t before = m_control->suspensions++;
            standStill(*m_control);
            return before;
        }
        const std::lock_guard lock(m_mutex);
        if (m_control->ended) {
            return -1;
        }
        const std::int32_t before = m_control->suspensions++;
        if (before == 0) {
            interrupt();
        }
        return before;
    }

    std::int32_t resume() override {
        const std::lock_guard lock(m_mutex);
        const std::int32_t before = m_control->suspensions;
        if (before > 0 && --m_control->suspensions == 0) {
            release(*m_control);
        }
        return before;
    }

    void join() override {
        pthread_join(m_handle, nullptr);
        m_joinable = false;
    }

    void terminate() override {
        const CancellationGuard guard;
        m_control->cancelled = true;
        pthread_cancel(m_handle);
        while (resume() > 1) {
        }
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += kUnwindSeconds;
        if (pthread_timedjoin_np(m_handle, nullptr, &deadline) == 0) {
            m_joinable = false;
            return;
        }
        // The thread spins, waits where no cancellation reaches it, or could not be unwound. All that is left is
        // to halt it for good.
        suspend();
        if (m_control->ended) {
            join();
        }
    }

private:
    pid_t kernelId() const {
        while (m_control->kernelId == 0) {
            sched_yield();
        }
        return m_control->kernelId;
    }

    // Returns when the thread is inside the handler or has ended. A thread that was resumed a moment ago may
    // not have left the handler yet, and must be able to enter it again.
    void interrupt() {
        struct sigaction handler = {};
        handler.sa_handler = onSuspendSignal;
        handler.sa_flags = SA_RESTART | SA_NODEFER;
        struct sigaction hostsHandler = {};

        const std::lock_guard lock(g_handlerMutex);
        sigaction(kSuspendSignal, &handler, &hostsHandler);
        m_control->signalPending = true;
        if (tgkill(getpid(), kernelId(), kSuspendSignal) == 0) {
            while (m_control->signalPending && !m_control->ended) {
                sched_yield();
            }
        }
        sigaction(kSuspendSignal, &hostsHandler, nullptr);
    }

    const std::shared_ptr<Control> m_control = std::make_shared<Control>();
    const int m_normalNiceness = getpriority(PRIO_PROCESS, 0);
    pthread_t m_handle{};
    bool m_joinable = false;

    std::mutex m_mutex;  // guards m_priority, and orders suspensions and resumptions
    std::int32_t m_priority = 0;
};

}  // namespace

ThreadId currentThreadId() {
    return static_cast<ThreadId>(pthread_self());
}

std::unique_ptr<Thread> Thread::start(std::function<void()> body) {
    auto thread = std::make_unique<PosixThread>();
    return thread->launch(std::move(body)) ? std::move(thread) : nullptr;
}

}  // namespace platform
