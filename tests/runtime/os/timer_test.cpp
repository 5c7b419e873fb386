/*
 * Checks one-shot timers: arming, restarting, stopping, and what happens when these calls meet a
 * running callback. The fixture passes itself as context to a static callback, which counts its
 * beginning, runs the test's action and counts its return. Comparing the two counters shows
 * whether a call waited for the callback. Deadlines are checked as lower bounds only, because a
 * loaded machine may fire late.
 */
#include "runtime/os/timer.h"

#include <gmock/gmock.h>

#include <atomic>
#include <stdexcept>

#include "runtime/os/clock.h"
#include "runtime/os/event.h"
#include "support/eventually.h"

namespace {

// Ten minutes, for deadlines that must not arrive during a test.
constexpr std::uint32_t kNeverMs = 600'000;

class Timer : public testing::Test {
protected:
    static void onTimeout(void* context) {
        auto& test = *static_cast<Timer*>(context);
        const int call = ++test.begun;
        test.action(call);
        // Not reached when the action throws, so this count then stays behind the other.
        ++test.returned;
    }

    bool start(std::uint32_t timeoutMs, bool armNow = true) { return timer.start(timeoutMs, onTimeout, this, armNow); }
    bool hasBegun(int calls) {
        return eventually([&] { return begun >= calls; });
    }

    std::function<void(int call)> action = [](int) {};
    std::atomic<int> begun = 0;
    std::atomic<int> returned = 0;
    CManualResetEvent proceed;
    // Declared last and so destroyed first: its destructor waits for a running callback, which
    // still needs the action, the counters and the event above.
    CNonSystemTimer timer{"Timer"};
};

TEST_F(Timer, FiresOnceAndNotEarly) {
    const std::uint64_t before = getElapsedUs();
    ASSERT_TRUE(start(30));
    ASSERT_TRUE(hasBegun(1));
    EXPECT_GE(getElapsedUs() - before, 30'000U);
    sleepMs(100);
    EXPECT_EQ(begun, 1);
}

TEST_F(Timer, RefusesWhatItCannotDoAndStoresNothingThen) {
    EXPECT_FALSE(start(0));
    EXPECT_FALSE(timer.start(10, nullptr, this, true));
    EXPECT_FALSE(timer.restart(10));

    ASSERT_TRUE(start(kNeverMs));
    // Refused while armed. Had the 1 ms been stored all the same, the restart below would fire
    // during the 50 ms sleep.
    EXPECT_FALSE(start(1));
    EXPECT_FALSE(timer.restart(0));
    EXPECT_TRUE(timer.stop(false));
    EXPECT_TRUE(timer.restart());
    sleepMs(50);
    // Unlike stop(false), this also forgets the stored callback, so the restart after it has
    // nothing to arm.
    EXPECT_TRUE(timer.stop(true, this));
    EXPECT_FALSE(timer.restart(10));
    EXPECT_EQ(begun, 0);
}

TEST_F(Timer, StoredTimeOutCountsFromTheRestart) {
    ASSERT_TRUE(start(30, false));
    // Longer than the stored 30 ms: if time counted from start(), the restart would fire at once
    // and fail the lower bound below.
    sleepMs(80);
    EXPECT_EQ(begun, 0);
    const std::uint64_t before = getElapsedUs();
    ASSERT_TRUE(timer.restart());
    ASSERT_TRUE(hasBegun(1));
    EXPECT_GE(getElapsedUs() - before, 30'000U);
}

TEST_F(Timer, RestartMovesTheDeadlineEitherWay) {
    ASSERT_TRUE(start(kNeverMs));
    sleepMs(20);
    ASSERT_TRUE(timer.restart(1));
    ASSERT_TRUE(hasBegun(1));

    ASSERT_TRUE(timer.restart(40));
    ASSERT_TRUE(timer.stop(false));
    const int calls = begun;
    const std::uint64_t before = getElapsedUs();
    // The 40 ms deadline stopped above must not survive; firing at that time would break the 150
    // ms bound.
    ASSERT_TRUE(timer.restart(150));
    ASSERT_TRUE(hasBegun(calls + 1));
    EXPECT_GE(getElapsedUs() - before, 150'000U);
}

TEST_F(Timer, CallbackStartsRestartsAndStopsItsOwnTimer) {
    action = [&](int call) {
        if (call == 1) {
            EXPECT_TRUE(start(1));
        } else if (call == 2) {
            EXPECT_TRUE(timer.restart(1));
        } else {
            EXPECT_TRUE(timer.restart(1));
            EXPECT_TRUE(timer.stop(false));
            EXPECT_TRUE(timer.restart(1));
            // False because the callback is still running, and waiting for it from inside would
            // never end. The timer is disarmed nevertheless, so the count stays at 3.
            EXPECT_FALSE(timer.stop(true, this));
        }
    };
    ASSERT_TRUE(start(1));
    ASSERT_TRUE(eventually([&] { return returned >= 3; }));
    sleepMs(50);
    EXPECT_EQ(begun, 3);
}

TEST_F(Timer, StopOutwaitsACallbackThatArmsAgainAndDisarmsThatToo) {
    action = [&](int) {
        sleepMs(50);
        timer.restart(1);
        // Lets the new 1 ms deadline pass while the callback is still running, so stop() has to
        // cancel a time-out that is already due.
        sleepMs(5);
    };
    ASSERT_TRUE(start(1));
    ASSERT_TRUE(hasBegun(1));
    EXPECT_TRUE(timer.stop(false));
    const int calls = returned;
    sleepMs(50);
    EXPECT_EQ(begun, calls);
}

TEST_F(Timer, OwnerOfTheCallbackStopsAndStartsWithoutWaitingForIt) {
    action = [&](int) { proceed.wait(); };
    ASSERT_TRUE(start(1));
    ASSERT_TRUE(hasBegun(1));
    // The callback stays blocked until the event is set below, so a stop that waited for it would
    // hang here.
    EXPECT_FALSE(timer.stop(true, this));
    EXPECT_TRUE(start(1));
    // The event stays set, so the second callback passes straight through.
    proceed.set();
    EXPECT_TRUE(hasBegun(2));
}

TEST_F(Timer, SurvivesACallbackThatThrows) {
    action = [](int) { throw std::runtime_error("broken"); };
    ASSERT_TRUE(start(1));
    ASSERT_TRUE(hasBegun(1));
    ASSERT_TRUE(timer.restart());
    EXPECT_TRUE(hasBegun(2));
}

TEST_F(Timer, DeletionOutwaitsTheCallbackButNotTheTimeOut) {
    action = [](int) { sleepMs(50); };
    {
        // Its deadline is ten minutes away, so a destructor that waited for it would stall the
        // test; the other one must wait for its callback's 50 ms.
        CNonSystemTimer armed("Armed");
        CNonSystemTimer firing("Firing");
        ASSERT_TRUE(armed.start(kNeverMs, onTimeout, this, true));
        ASSERT_TRUE(firing.start(1, onTimeout, this, true));
        ASSERT_TRUE(hasBegun(1));
    }
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(returned, 1);
}

}  // namespace
