/*
 * Checks the life of a task: start, join, priority, suspension, forced termination and the batch
 * start of a thread's tasks. A local subclass runs a given function as its body, while CTask is
 * used where the task is deleted from its own body or terminated. Much of the behaviour is
 * observed through captured log messages. Bodies work on atomics, or on plain variables that are
 * read only after a join.
 */
#include "runtime/os/task.h"

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <thread>

#include "runtime/os/clock.h"
#include "runtime/os/event.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace {

using Priority = T_PriorityEnumeration;

class Task final : public CManagedTask {
public:
    explicit Task(
        std::function<void()> body = [] {}, Priority priority = Priority::Normal)
        : CManagedTask("Worker", priority), m_body(std::move(body)) {}
    // Has to happen in this destructor: once it is done, m_body and the run() override are gone,
    // and a thread still in the body would be using them.
    ~Task() override { joinOrTerminate(); }

private:
    void run() override { m_body(); }

    std::function<void()> m_body;
};

TEST(Task, RunsOnceAndJoinOutwaitsTheTimeForTermination) {
    const LogCapture log;
    int runs = 0;
    {
        Task task([&] {
            // Longer than the 1000 ms after which deletion terminates a task, which shows that
            // join() itself has no such limit.
            sleepMs(1200);
            ++runs;
        });
        EXPECT_TRUE(task.join()) << "there is no thread yet";
        EXPECT_FALSE(task.isRunning());

        EXPECT_TRUE(task.start());
        // A second start reports success but only logs that the task is already started; the body
        // still runs once.
        EXPECT_TRUE(task.start());
        const std::jthread secondJoiner([&] { task.join(); });
        EXPECT_TRUE(task.join());
        EXPECT_FALSE(task.isRunning());
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(log.count("Task 'Worker' already started."), 1U);
    EXPECT_TRUE(log.contains("Task 'Worker' is deleted"));
    EXPECT_FALSE(log.contains("terminated"));
}

TEST(Task, ExceptionEndsOnlyTheTask) {
    const LogCapture log;
    Task standard([] { throw std::runtime_error("broken"); });
    // An int is no std::exception and has no text, so its log message ends with a full stop where
    // the other has a colon and the reason.
    Task odd([] { throw 1; });
    CManagedTask::startAll();
    standard.join();
    odd.join();
    EXPECT_TRUE(log.contains("Task 'Worker' ended with an exception: broken"));
    EXPECT_TRUE(log.contains("Task 'Worker' ended with an exception."));
}

TEST(Task, BodyCannotJoinItselfButMayDeleteItsTask) {
    // Static, so the body can still write it after the task, the closure or even the test function
    // is gone.
    static std::atomic<bool> done;
    done = false;
    std::unique_ptr<CTask> task;
    task = std::make_unique<CTask>("Mayfly", Priority::Normal, [&task] {
        // Waiting for itself would never end, so the join is refused.
        EXPECT_FALSE(task->join());
        // Destroys the task whose body is running. The captures must not be used from here on; the
        // next statement touches only the static flag.
        task.reset();
        done = true;
    });
    task->start();
    EXPECT_TRUE(eventually([] { return done.load(); }));
}

TEST(Task, PriorityNeedsAThreadAndAnInvalidOneBecomesNormal) {
    const LogCapture log;
    CManualResetEvent finish;
    Task task([&] { finish.wait(); }, static_cast<Priority>(3));
    EXPECT_FALSE(task.setPriority(Priority::Lowest));
    EXPECT_FALSE(task.getPriority());

    EXPECT_TRUE(task.start());
    EXPECT_TRUE(task.isRunning());
    EXPECT_EQ(task.getPriority(), Priority::Normal);
    EXPECT_TRUE(task.setPriority(Priority::BelowNormal));
    EXPECT_EQ(task.getPriority(), Priority::BelowNormal);
    // Must come before the join, since the body waits for this event.
    finish.set();
    task.join();

    EXPECT_TRUE(log.contains("Can't set priority for task 'Worker'. Task not started."));
    EXPECT_TRUE(log.contains("Can't get priority for 'Worker'. Thread not started."));
    EXPECT_TRUE(log.contains("Priority 3 for task 'Worker' invalid. Assuming normal priority (0)."));
}

TEST(Task, StandsStillUntilEverySuspensionIsUndone) {
    std::atomic<int> ticks = 0;
    std::atomic<bool> finish = false;
    Task task([&] {
        while (!finish) {
            ++ticks;
        }
    });
    EXPECT_EQ(task.suspend(), 0);
    EXPECT_EQ(task.resume(), 1) << "it starts a task that has no thread";
    ASSERT_TRUE(eventually([&] { return ticks > 0; }));

    // Both calls return the number of suspensions before them: 0 and 1 here, then 2 from the first
    // resume. That leaves one suspension in force, so the ticks must stand still.
    EXPECT_EQ(task.suspend(), 0);
    EXPECT_EQ(task.suspend(), 1);
    EXPECT_EQ(task.resume(), 2);
    const int halted = ticks;
    sleepMs(50);
    EXPECT_EQ(ticks, halted);

    EXPECT_EQ(task.resume(), 1);
    // Nothing is left to undo, so this returns 0 and changes nothing.
    EXPECT_EQ(task.resume(), 0);
    EXPECT_TRUE(eventually([&] { return ticks != halted; }));
    finish = true;
    task.join();
}

TEST(Task, BodyThatNeverReturnsIsTerminatedAfterASecond) {
    static std::atomic<int> ticks;
    const std::function<void()> bodies[] = {
        [] {
            for (;; sleepMs(1)) {
                ++ticks;
            }
        },
        [] {
            // Makes no call at which the thread could notice a request to stop, so ending it
            // cannot depend on the body's cooperation.
            for (;;) {
                ++ticks;
            }
        },
        []() noexcept {
            // Nothing may unwind out of a noexcept function: a termination that works by unwinding
            // the stack would end in std::terminate here.
            for (;; sleepMs(1)) {
                ++ticks;
            }
        },
    };
    const std::terminate_handler hostsHandler = std::get_terminate();
    for (const auto& body : bodies) {
        const LogCapture log;
        ticks = 0;
        auto task = std::make_unique<CTask>("Stuck", Priority::Normal, body);
        task->start();
        ASSERT_TRUE(eventually([] { return ticks != 0; }));

        const std::uint64_t before = getElapsedMs();
        task.reset();
        // The body gets its full second to finish before it is terminated.
        EXPECT_GE(getElapsedMs() - before, 1000U);
        const int last = ticks;
        sleepMs(50);
        // An unchanged count after 50 ms shows that the thread has really stopped and was not
        // merely abandoned.
        EXPECT_EQ(ticks, last);
        EXPECT_TRUE(log.contains("Task 'Stuck' did not join within 1000ms"));
        EXPECT_TRUE(log.contains("Task 'Stuck' terminated after 1s."));
        // Whatever termination does with the process-wide handler, the host's own must be in place
        // afterwards.
        EXPECT_EQ(std::get_terminate(), hostsHandler);
    }
}

#ifndef _WIN32
TEST(Task, TakesNoSignalOfTheHostAndLeavesItsMaskAlone) {
    const auto isBlocked = [](int signal) {
        sigset_t mask;
        // With a null new set the call only reads the mask, and its first argument has no effect.
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        return sigismember(&mask, signal) == 1;
    };
    const bool blockedBefore = isBlocked(SIGTERM);
    Task task([&] {
        EXPECT_TRUE(isBlocked(SIGTERM) && isBlocked(SIGALRM) && isBlocked(SIGRTMIN));
        // A fault is raised by the thread's own instruction and cannot be put off, so this signal
        // has to stay open.
        EXPECT_FALSE(isBlocked(SIGSEGV));
    });
    task.start();
    task.join();
    // A new thread inherits the mask of its creator, so a start that blocks signals for the task
    // must restore the mask of the calling thread.
    EXPECT_EQ(isBlocked(SIGTERM), blockedBefore);
}
#endif

TEST(StartAll, NoBodyBeginsBeforeEveryThreadExists) {
    std::array<std::unique_ptr<Task>, 8> tasks;
    std::atomic<std::size_t> startedSeen = 0;
    for (auto& task : tasks) {
        task = std::make_unique<Task>([&] {
            // Backwards, so that an early body asks first about the task most likely to be
            // missing. Eight bodies each seeing eight started tasks give 64.
            for (auto other = tasks.rbegin(); other != tasks.rend(); ++other) {
                startedSeen += (*other)->isStarted() ? 1 : 0;
            }
        });
    }
    CManagedTask::startAll();
    for (auto& task : tasks) {
        task->join();
    }
    EXPECT_EQ(startedSeen, tasks.size() * tasks.size());
}

TEST(StartAll, PassesOverTasksThatHaveOrHadAThread) {
    const LogCapture log;
    Task ended;
    ended.start();
    ended.join();
    Task justStarted;
    justStarted.start();
    bool ran = false;
    Task fresh([&] { ran = true; });

    // One task has ended and one has just been started; both must be skipped without the message a
    // repeated start would log.
    CManagedTask::startAll();
    fresh.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(log.contains("already started"));
}

TEST(StartAll, NeitherStartsNorHoldsUpTheTasksOfAnotherThread) {
    std::atomic<int> ownRuns = 0;
    // The jthread's destructor requests the stop that ends this loop, then joins.
    const std::jthread other([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            const Task neverStarted([] { ADD_FAILURE() << "started by a stranger"; });
            Task own([&] { ++ownRuns; });
            own.start();
            own.join();
        }
    });
    // Goes on until both sides have done at least 30 rounds, so that the two threads really
    // overlap.
    for (int batches = 0; batches < 30 || ownRuns < 30; ++batches) {
        bool ran = false;
        Task task([&] { ran = true; });
        CManagedTask::startAll();
        task.join();
        ASSERT_TRUE(ran);
    }
}

}  // namespace
