/*
 * Checks the clock, semaphores, events, the locked pointer and the message queue, mostly by making
 * threads block and observing who gets through. Helpers run an action on a second thread, since a
 * mutex treats its owner differently from others. Many tests start jthreads in an inner block
 * whose closing brace joins them, so a wake-up that gets lost shows as a hang rather than as a
 * failed expectation. Short sleeps give threads time to block, or to slip through wrongly, before
 * the next step.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

#include "runtime/os/clock.h"
#include "runtime/os/event.h"
#include "runtime/os/global_lock.h"
#include "runtime/os/msg_queue.h"
#include "runtime/os/sem.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace {

// Long enough for a thread that should be blocked to show that it is not.
constexpr std::uint32_t kSettleMs = 50;

// The join comes before the return, so the plain bool needs no atomic and the action may capture
// the caller's locals by reference.
bool onAnotherThread(const std::function<bool()>& action) {
    bool result = false;
    std::thread([&] { result = action(); }).join();
    return result;
}

// The temporary guard gives back what it took as soon as its state has been converted to bool, so
// asking leaves the semaphore as it was.
bool isFree(CSem& sem) {
    return onAnotherThread([&] { return static_cast<bool>(CSemGuard(sem, CSem::kNoWait)); });
}

TEST(Clock, SleepsNoShorterThanAskedAndSplitsOneReading) {
    const std::uint64_t before = getElapsedUs();
    sleepMs(30);
    EXPECT_GE(getElapsedUs() - before, 30'000U);

    const T_ElapsedTime time = getElapsedTime();
    // Both fields must stem from one reading: 12,345,678 us gives ms 12345 and usInSecond 345678,
    // and both sides are 345. Two readings could fall into different milliseconds.
    EXPECT_EQ(time.usInSecond / 1000, time.ms % 1000);
    EXPECT_LT(time.ms, 3'600'000U) << "the clock starts with the program";
}

TEST(Waits, TimeOutNoSoonerThanAsked) {
    CSem binary("binary", E_SemType::Binary, E_SemState::Taken);
    CSem counting("counting", E_SemType::Counting);
    CSem mutex("mutex", E_SemType::Mutex, E_SemState::Taken);
    CAutoResetEvent event;
    CMsgQueue<int> queue(1);
    const std::function<bool()> waits[] = {
        [&] { return binary.take(40); },
        [&] { return counting.take(40); },
        [&] { return mutex.take(40); },
        [&] { return event.wait(40); },
        [&] { return queue.receive(40).has_value(); },
    };
    for (const auto& wait : waits) {
        const std::uint64_t before = getElapsedUs();
        // Run elsewhere because a mutex can be taken again by the thread that holds it, which
        // would end that wait early.
        EXPECT_FALSE(onAnotherThread(wait));
        EXPECT_GE(getElapsedUs() - before, 40'000U);
    }
    // Negative times have to fail as well; treated as endless they would hang the test, since
    // nothing gives this semaphore or sends a message.
    EXPECT_FALSE(binary.take(-2));
    EXPECT_FALSE(queue.receive(-1));
}

TEST(Sem, MutexIsRecursiveAndGivenOnlyByItsOwner) {
    const LogCapture log;
    CLockSem sem;
    ASSERT_TRUE(sem.take(CSem::kWaitForever));
    ASSERT_TRUE(sem.take(CSem::kNoWait));
    EXPECT_EQ(sem.getState(), E_SemState::Taken);

    // Refused because the other thread does not own the mutex. This and the final give, made when
    // nothing is held any more, are the two failures counted in the log.
    EXPECT_FALSE(onAnotherThread([&] { return sem.give(); }));
    EXPECT_TRUE(sem.give());
    EXPECT_EQ(sem.getState(), E_SemState::Free);
    // Two takes need two gives. The state reads Free after the first, yet one level is still held,
    // so only a probe from another thread tells whether the mutex can be had.
    EXPECT_FALSE(isFree(sem));
    EXPECT_TRUE(sem.give());
    EXPECT_TRUE(isFree(sem));
    EXPECT_FALSE(sem.give());

    EXPECT_TRUE(log.contains("Semaphore Lock created"));
    EXPECT_EQ(log.count("Semaphore could not be given"), 2U);
}

TEST(Sem, BinaryIsGivenByAnyThreadAndHoldsOneUnitAtMost) {
    CSem sem("binary", E_SemType::Binary);
    ASSERT_TRUE(sem.take(CSem::kNoWait));
    EXPECT_FALSE(sem.take(CSem::kNoWait));

    const std::jthread giver([&] {
        // The delay lets the main thread block in its endless take first, so the give has to wake
        // a waiter.
        sleepMs(kSettleMs);
        sem.give();
    });
    EXPECT_TRUE(sem.take(CSem::kWaitForever));

    sem.give();
    // The second give adds nothing to a unit already there, so one take succeeds and the next
    // fails.
    sem.give();
    EXPECT_TRUE(sem.take(CSem::kNoWait));
    EXPECT_FALSE(sem.take(CSem::kNoWait));
}

TEST(Sem, CountingHandsOutOneUnitForEachGive) {
    // Starts without a unit, so the two gives allow exactly two takes and the third fails.
    CSem sem("counting", E_SemType::Counting);
    sem.give();
    sem.give();
    EXPECT_TRUE(sem.take(CSem::kNoWait));
    EXPECT_TRUE(sem.take(CSem::kWaitForever));
    EXPECT_FALSE(sem.take(CSem::kNoWait));
}

TEST(Sem, InvalidTypeAndFlushAreRefused) {
    const LogCapture log;
    CSem sem("odd", static_cast<E_SemType>(5));
    // Even the endless wait must return here, because there is no semaphore that could ever be
    // given.
    EXPECT_FALSE(sem.take(CSem::kWaitForever));
    EXPECT_FALSE(sem.give());
    EXPECT_FALSE(sem.flush());
    EXPECT_TRUE(log.contains("Invalid semaphore type for odd"));
    EXPECT_EQ(log.count("Semaphore not created yet"), 2U);
    EXPECT_TRUE(log.contains("Semaphore could not be flushed for odd"));
}

TEST(Sem, ExcludesUnderContention) {
    for (const E_SemType type : {E_SemType::Binary, E_SemType::Mutex}) {
        CSem sem("contended", type);
        int total = 0;
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                for (int n = 0; n < 1000; ++n) {
                    const CSemGuard lock(sem);
                    // A plain int on purpose: if two threads were inside the guard together,
                    // increments could be lost and the total fall short of 4 * 1000.
                    ++total;
                }
            });
        }
        // Destroying the jthreads joins them, which makes the unguarded read of the total valid.
        threads.clear();
        EXPECT_EQ(total, 4000);
    }
}

TEST(SemGuard, GivesOnlyWhatItHoldsAndOnlyOnce) {
    CSem first("first", E_SemType::Binary);
    CSem second("second", E_SemType::Binary);
    CSemGuard guard(first);
    EXPECT_FALSE(CSemGuard(first, CSem::kNoWait));
    EXPECT_FALSE(isFree(first));

    // Move assignment gives the first semaphore and takes over the hold on the second. The emptied
    // temporary must not give the second when it dies at the end of this statement.
    guard = CSemGuard(second);
    EXPECT_TRUE(isFree(first));
    EXPECT_FALSE(isFree(second));
    { const CSemGuard moved(std::move(guard)); }
    EXPECT_TRUE(isFree(second));
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
    CManualResetEvent event;
    {
        const std::jthread first([&] { event.wait(); });
        const std::jthread second([&] { event.wait(); });
        // Both threads should already be blocked, so that a single set has to release more than
        // one waiter.
        sleepMs(kSettleMs);
        event.set();
    }
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, AutoResetReleasesOneWaiterForEachSet) {
    CAutoResetEvent event;
    std::atomic<int> released = 0;
    {
        const std::jthread first([&] { released += event.wait() ? 1 : 0; });
        const std::jthread second([&] { released += event.wait() ? 1 : 0; });
        // This may run before either thread waits; the event then stays set until one wait uses it
        // up.
        event.set();
        EXPECT_TRUE(eventually([&] { return released > 0; }));
        // Leaves time for the second thread to get through wrongly on the same set.
        sleepMs(kSettleMs);
        EXPECT_EQ(released, 1);
        event.set();
    }
    event.set();
    // Sets do not add up: with nobody waiting, two of them satisfy one wait.
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
}

TEST(MultiEvent, IsSignalledUntilItsLastFlagIsCleared) {
    CMultiEvent event;
    event.setFlags(1 | 4);
    // Flags are bits and not counters, so setting 1 twice is undone by clearing it once, and 1 | 4
    // becomes 4.
    event.setFlags(1);
    event.clearFlags(1);
    EXPECT_EQ(event.getFlags(), 4U);
    EXPECT_TRUE(event.wait(0));
    event.clearFlags(4);
    EXPECT_FALSE(event.wait(0));
}

TEST(LockedPtr, DeletesWhatItGivesUpOutsideTheGlobalLock) {
    struct Probe {
        explicit Probe(int& counter) : deletions(counter) {}
        // Hangs when the deleting thread still holds the lock.
        ~Probe() {
            std::thread([] { const CGlobalLock lock; }).join();
            ++deletions;
        }
        int& deletions;
        int value = 7;
    };
    int deletions = 0;
    CLockedPtr<Probe> target = std::make_unique<Probe>(deletions);
    CLockedPtr<Probe> source = std::make_unique<Probe>(deletions);
    const Probe* survivor = source.get();

    target = std::move(source);
    // Only the probe that target held before is deleted; the other changes owner, and the emptied
    // source answers with the fallback value.
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(source.read(&Probe::value, -1), -1);

    // The alias makes the next line a move onto itself, which must neither delete the object nor
    // empty the pointer.
    CLockedPtr<Probe>& same = target;
    target = std::move(same);
    EXPECT_EQ(target.get(), survivor);
    EXPECT_EQ(target.read(&Probe::value, -1), 7);

    target.reset();
    EXPECT_EQ(deletions, 2);
}

TEST(MsgQueue, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
    const LogCapture log;
    CMsgQueue<char> queue(3);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(queue.send('A', E_SendMode::NoWait));
        EXPECT_TRUE(queue.send('B', E_SendMode::NoWait));
        // Sent to the front, C overtakes A and B, hence CAB. D then finds all three places taken,
        // once in each round, which gives the two log entries.
        EXPECT_TRUE(queue.send('C', E_SendMode::NoWait, E_QueueEnd::Front));
        EXPECT_FALSE(queue.send('D', E_SendMode::NoWait));
        EXPECT_EQ(queue.count(), 3U);
        std::string received;
        while (const auto message = queue.receive(CMsgM::kNoWait)) {
            received += *message;
        }
        EXPECT_EQ(received, "CAB");
    }
    EXPECT_EQ(log.count("Message could not be sent"), 2U);
}

TEST(MsgQueue, OneCancelFailsOneReceive) {
    CMsgQueue<int> queue(2);
    queue.send(1, E_SendMode::NoWait);
    queue.cancel();
    // A cancel with nobody waiting is remembered and fails the next receive even though a message
    // is there; that message stays for the receive after it.
    EXPECT_FALSE(queue.receive(CMsgM::kNoWait));
    EXPECT_EQ(queue.receive(CMsgM::kNoWait), 1);

    queue.cancel();
    // Clearing also drops the pending cancel, otherwise the next receive would fail instead of
    // returning 2.
    queue.clear();
    queue.send(2, E_SendMode::NoWait);
    EXPECT_EQ(queue.receive(CMsgM::kNoWait), 2);

    std::atomic<int> cancelled = 0;
    const auto receiver = [&] { cancelled += queue.receive(CMsgM::kWaitForever) ? 0 : 1; };
    {
        const std::jthread first(receiver);
        const std::jthread second(receiver);
        sleepMs(kSettleMs);
        queue.cancel();
        EXPECT_TRUE(eventually([&] { return cancelled > 0; }));
        // Feeds the receiver that was not cancelled; without this message the closing brace would
        // wait for it forever.
        queue.send(3, E_SendMode::NoWait);
    }
    EXPECT_EQ(cancelled, 1);
}

TEST(MsgQueue, ClearReleasesEverySenderThatNowHasRoom) {
    CMsgQueue<int> queue(2);
    queue.send(1, E_SendMode::NoWait);
    queue.send(2, E_SendMode::NoWait);
    {
        const std::jthread first([&] { queue.send(3, E_SendMode::WaitForRoom); });
        const std::jthread second([&] { queue.send(3, E_SendMode::WaitForRoom); });
        sleepMs(kSettleMs);
        // Two places become free at once, so both senders must wake; if only one did, joining the
        // other would hang. Both send 3, so their order does not matter.
        queue.clear();
    }
    EXPECT_EQ(queue.count(), 2U);
    EXPECT_EQ(queue.receive(CMsgM::kNoWait), 3);
}

TEST(MsgQueue, LosesNothingBetweenWaitingSendersAndReceivers) {
    constexpr int kEach = 200;
    CMsgQueue<int> queue(2);
    std::atomic<int> sum = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            for (int n = 1; n <= kEach; ++n) {
                queue.send(n, E_SendMode::WaitForRoom);
            }
        });
        threads.emplace_back([&] {
            for (int n = 1; n <= kEach; ++n) {
                // A failed receive adds 0 and so shows up as a sum that is too small.
                sum += queue.receive(CMsgM::kWaitForever).value_or(0);
            }
        });
    }
    threads.clear();
    // Three senders each contribute 1 + 2 + ... + 200 = 20,100, together 60,300.
    EXPECT_EQ(sum, 3 * kEach * (kEach + 1) / 2);
}

// Waits all over the library end this way. It hangs when the standard library's semaphore loses a wake-up.
TEST(StopCallback, MayBeDestroyedWhileItRuns) {
    const std::uint64_t end = getElapsedMs() + 2000;
    for (int round = 0; getElapsedMs() < end; ++round) {
        std::stop_source stop;
        std::atomic<bool> runs = false;
        // Declared before the callback and therefore destroyed after it: the callback's destructor
        // meets the running callback first, and only then is the thread joined.
        std::jthread stopper;
        const std::stop_callback callback(stop.get_token(), [&] {
            runs = true;
            // Its end has to meet every moment of the destructor's wait.
            for (std::atomic<int> delay = round * 37 % 1000; --delay > 0;) {
            }
        });
        stopper = std::jthread([&] { stop.request_stop(); });
        // Leaving the round only once the callback has begun makes its destructor run against a
        // callback in progress.
        while (!runs) {
            std::this_thread::yield();
        }
    }
}

}  // namespace
