/*
 * Requests are put through an engine, bytes are fed back by hand, and the reports that come out
 * are compared as whole lists, so an extra report fails a test just as a missing one does. Arming
 * starts the wait, sending writes the request, and `ask` stands for both where the order of the
 * two does not matter. `onWrite` and `onReport` run inside the engine's own calls, and blocking or
 * sleeping there is how the tests force a certain order between writer, reader and timer. Time is
 * checked mostly by lower bounds, since a loaded machine may be late but not early.
 */
#include <atomic>
#include <future>
#include <thread>

#include "protocol/engine_fixture.h"
#include "protocol/mock_handler.h"
#include "runtime/os/event.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Return;

// The events take a plain number of milliseconds, not a duration.
constexpr std::uint32_t kPatienceMs = std::chrono::milliseconds(kPatience).count();

const std::string kAnswer = frame(kCommand, sim::binary("answer"));
const Report kAnswered = delivered(kCommand, "answer");
const Report kTimedOut = failed(E_Error::AnswerTimeout);

class ResponseWait : public EngineFixture {
protected:
    // Sends a request on another thread, and returns when that is stuck in its write.
    std::future<bool> askWithStuckWrite(std::uint32_t timeoutMs) {
        // This runs on the sending thread. If a test fails before it sets `writeMayEnd`, the wait
        // gives up after `kPatienceMs` and the write counts as failed, so the thread does not
        // hang.
        onWrite = [this](ByteSpan) {
            m_writing.set();
            return writeMayEnd.wait(kPatienceMs);
        };
        // The async policy is needed: a deferred call would start at `get()`, and the wait below
        // would run out first.
        auto sent = std::async(std::launch::async, [this, timeoutMs] { return ask(timeoutMs); });
        EXPECT_TRUE(m_writing.wait(kPatienceMs));
        return sent;
    }

    // Run last, this shows that nothing is left over from what went before: a stale report would
    // be an extra element. The 60000 ms keep the timer out of it.
    void expectAnExchangeWorks() {
        ASSERT_TRUE(ask());
        feed(announcement(60000) + kAnswer);
        EXPECT_THAT(takeReports(), ElementsAre(kAnswered));
    }

    // It resets by hand, so one `set()` releases the stuck write and lets later writes straight
    // through.
    CManualResetEvent writeMayEnd;

private:
    CManualResetEvent m_writing;
};

TEST_F(ResponseWait, EventsAndStrangersDoNotDisturbIt) {
    std::vector<std::uint32_t> announced;
    engine.SetTimeoutCallback(&announced, [](void* context, std::uint32_t milliseconds) {
        static_cast<std::vector<std::uint32_t>*>(context)->push_back(milliseconds);
    });
    ASSERT_TRUE(ask());
    // A second wait is refused while one runs, and its 1 ms must not replace the time of the
    // first.
    EXPECT_FALSE(arm(1, 8));
    EXPECT_TRUE(log.contains("ResponseWait active: Waiting for command 7"));

    // The announcement for command 5 says 1 ms. If it were taken for ours, `announced` would hold
    // a second value.
    const std::string strangers = frame(5) + withWord(kAnswer, 2, 12) + withWord(kAnswer, 3, 2) + announcement(1, 5);
    feed(strangers + announcement(1, sim::kEventBit | kCommand) + announcement(0xFFFFFFFF));
    // The strangers come again now that a time has been announced, because the wait is then in
    // another state.
    feed(strangers + frame(kEvent) + kAnswer);

    EXPECT_THAT(takeReports(), ElementsAre(delivered(sim::kEventBit | kCommand), delivered(kEvent), kAnswered));
    EXPECT_THAT(announced, ElementsAre(0xFFFFFFFF));
    expectAnExchangeWorks();
}

TEST_F(ResponseWait, TimeRunsFromTheEndOfTheWriteEvenOfAFailedOne) {
    onWrite = [](ByteSpan) {
        // 200 ms of writing plus the 100 ms time-out give the 300 ms below. Counted from the start
        // of the write, the report would come about 100 ms too soon.
        std::this_thread::sleep_for(200ms);
        return false;
    };
    const Stopwatch watch;
    EXPECT_FALSE(ask(100));
    EXPECT_THAT(awaitReports(), ElementsAre(kTimedOut));
    EXPECT_GE(watch.elapsed(), 300ms);

    // An exception from the write counts as a failed write: `ask` returns false and the time-out
    // is still reported.
    onWrite = [](ByteSpan) -> bool { throw std::bad_alloc(); };
    EXPECT_FALSE(ask(10));
    EXPECT_THAT(awaitReports(), ElementsAre(kTimedOut));
}

TEST_F(ResponseWait, AnnouncedTimeReplacesTheTimeOut) {
    ASSERT_TRUE(ask(600000));
    const Stopwatch watch;
    // Ten minutes were asked for, so a report within the test's patience can come only from the
    // announced 50 ms.
    feed(announcement(50) + kAnswer.substr(0, 35));
    EXPECT_THAT(awaitReports(), ElementsAre(kTimedOut));
    EXPECT_GE(watch.elapsed(), 50ms);

    // The half frame is gone and no pause follows. Here the announcement beats the end of the write.
    ASSERT_TRUE(arm(10));
    feed(announcement(60000));
    ASSERT_TRUE(engine.Send(request()));
    // This outlasts the 10 ms given to `arm`. The answer is accepted only if the end of the write
    // kept the announced 60000 ms.
    std::this_thread::sleep_for(100ms);
    feed(kAnswer);
    EXPECT_THAT(takeReports(), ElementsAre(kAnswered));
}

TEST_F(ResponseWait, AnnouncingNoTimeKeepsTheTimeOut) {
    ASSERT_TRUE(arm(100));
    // Zero comes before the write here and after it in the second half. In both cases the time
    // given with the request must stay in force.
    feed(announcement(0));
    const Stopwatch watch;
    ASSERT_TRUE(engine.Send(request()));
    EXPECT_THAT(awaitReports(), ElementsAre(kTimedOut));
    EXPECT_GE(watch.elapsed(), 100ms);

    ASSERT_TRUE(ask(1000));
    feed(announcement(0));
    EXPECT_THAT(awaitReports(), ElementsAre(kTimedOut));
}

TEST_F(ResponseWait, CallerWokenByTheTimeOutMaySendAgainAtOnce) {
    CAutoResetEvent woken;
    // The callback stays inside the engine for 50 ms after waking the test, so the next `ask`
    // comes while the report of the last time-out is still being delivered.
    onReport = [&](const Report&) {
        woken.set();
        std::this_thread::sleep_for(50ms);
    };
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(ask(20));
        ASSERT_TRUE(woken.wait(kPatienceMs));
    }
    EXPECT_THAT(takeReports(), ElementsAre(kTimedOut, kTimedOut, kTimedOut));
    expectAnExchangeWorks();
}

TEST_F(ResponseWait, TimeOutThatLostToTheAnswerSparesTheNextRequest) {
    // The event keeps the reader inside the engine until the timer has rung and is waiting to get in.
    onReport = [](const Report& report) {
        if (report.command == kEvent) {
            std::this_thread::sleep_for(100ms);
        }
    };
    ASSERT_TRUE(ask());
    // The timer is due after 10 ms, while the event's callback holds the reader for 100 ms. The
    // answer is then handled before the timer gets its turn.
    feed(announcement(10) + frame(kEvent) + kAnswer);
    ASSERT_TRUE(ask());
    // A time-out left over from the first request would strike the second one during this sleep
    // and show up in the list.
    std::this_thread::sleep_for(100ms);
    feed(announcement(60000) + kAnswer);
    EXPECT_THAT(takeReports(), ElementsAre(delivered(kEvent), kAnswered, kAnswered));
}

TEST_F(ResponseWait, EveryRequestHasOneOutcomeWhenAnswersRaceTheTimer) {
    CAutoResetEvent outcome;
    CAutoResetEvent asked;
    std::atomic<std::uint32_t> command = 0;
    onReport = [&](const Report&) { outcome.set(); };
    // Declared after the events and `command`, the thread is stopped and joined before they are
    // destroyed, even when an assertion leaves the test early.
    std::jthread reader([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            // The short wait lets the loop notice a stop request within about 10 ms.
            if (asked.wait(10)) {
                const std::uint32_t id = command;
                feed(announcement(1, id));
                // The delay runs from 0 to 1500 µs around the announced 1 ms: id 100 gives 100 %
                // 16 = 4, so 400 µs, and id 111 gives 15, so 1500 µs. Both sides therefore get
                // chances to win.
                std::this_thread::sleep_for(std::chrono::microseconds(id % 16 * 100));
                feed(frame(id));
            }
        }
    });
    for (std::uint32_t id = 100; id < 600; ++id) {
        ASSERT_TRUE(arm(5, id));
        // A second outcome of the round before would be found here.
        ASSERT_THAT(takeReports(), IsEmpty());
        command = id;
        // `command` is stored first, so the reader wakes to the new id. It is woken before the
        // write, so its frames may come before, during or after that.
        asked.set();
        ASSERT_TRUE(engine.Send(request(id)));
        ASSERT_TRUE(outcome.wait(kPatienceMs));
        ASSERT_THAT(takeReports(), ElementsAre(testing::AnyOf(delivered(id), kTimedOut)));
    }
}

TEST_F(ResponseWait, AnswerWithoutAnAnnouncementFails) {
    ASSERT_TRUE(ask());
    // The event in the same bytes is not reported, yet a new wait can be armed at once, unlike
    // after a damaged frame.
    feed(kAnswer + frame(kEvent));
    EXPECT_THAT(takeReports(), ElementsAre(failed(E_Error::TimeoutMessageMissing)));
    EXPECT_TRUE(arm());
}

TEST_F(ResponseWait, DamagedFrameIsItsOnlyOutcomeAndRequestsAreRefusedUntilThePauseEnds) {
    // The frame beats the end of the write, which must not bring back the announced time.
    ASSERT_TRUE(arm());
    const Stopwatch watch;
    feed(announcement(10) + withBadCrc(kAnswer));
    ASSERT_TRUE(engine.Send(request()));
    // This intact answer falls into the pause and must be swallowed.
    feed(kAnswer);
    EXPECT_FALSE(engine.IsAnswerPending());
    EXPECT_FALSE(arm());

    // `ask` is refused until the pause is over, so it is tried again and again. The 3000 ms count
    // from before the damaged frame.
    ASSERT_TRUE(eventually([this] { return ask(); }));
    EXPECT_GE(watch.elapsed(), 3000ms);
    feed(announcement(60000) + kAnswer);
    EXPECT_THAT(takeReports(), ElementsAre(failed(E_Error::WrongCrc), kAnswered));
}

TEST_F(ResponseWait, ResetEndsAFailedWaitAlongWithItsPause) {
    ASSERT_TRUE(ask());
    // The damaged frame is an event, not the answer, and still fails the wait.
    feed(withBadCrc(frame(kEvent)));
    EXPECT_THAT(takeReports(), ElementsAre(failed(E_Error::WrongCrc)));
    engine.ResetReceiver();
    expectAnExchangeWorks();
}

TEST_F(ResponseWait, ErrorCommandEndsItAndHoldsBackTheNextRequest) {
    ASSERT_TRUE(ask());
    const Stopwatch watch;
    feed(frame(3, sim::binary("refused")) + frame(kEvent));
    EXPECT_THAT(takeReports(), ElementsAre(delivered(3, "refused")));
    // Here the request is not refused: `ask` blocks until the pause is over and then succeeds,
    // which accounts for the 4500 ms.
    expectAnExchangeWorks();
    EXPECT_GE(watch.elapsed(), 4500ms);
}

TEST_F(ResponseWait, FrameWithoutACommandEndsItWithoutAPause) {
    ASSERT_TRUE(ask());
    // That the event behind it is delivered shows that no pause began.
    feed(frame(0x7FFFFFFF) + frame(kEvent));
    EXPECT_THAT(takeReports(), ElementsAre(delivered(0x7FFFFFFF), delivered(kEvent)));
    expectAnExchangeWorks();
}

TEST_F(ResponseWait, RequestDuringThePauseAfterALateAnswerTimesOut) {
    // With no wait running, this answer starts a pause. A wait can still be armed in it.
    feed(kAnswer);
    ASSERT_TRUE(arm(3300));
    const Stopwatch watch;
    ASSERT_TRUE(engine.Send(request()));
    Reports reports;
    // Events are fed all the while. The time-out being the first report shows that none of them
    // got through in 3300 ms.
    EXPECT_TRUE(eventually([&] {
        feed(frame(kEvent));
        return !(reports = takeReports()).empty();
    }));
    EXPECT_EQ(reports.at(0), kTimedOut);
    EXPECT_GE(watch.elapsed(), 3300ms);
    expectAnExchangeWorks();
}

TEST_F(ResponseWait, ClosingTheLinkEndsTheWaitAndThePauseSilently) {
    feed(kAnswer);
    ASSERT_TRUE(arm(20));
    // The result tells whether there was a wait to end, so the second call returns false.
    EXPECT_TRUE(engine.ClearResponseWait());
    EXPECT_FALSE(engine.ClearResponseWait());
    ASSERT_TRUE(engine.Send(request()));
    // This outlasts the 20 ms of the wait that was cleared.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(isListening());

    ASSERT_TRUE(ask());
    feed(frame(3));
    takeReports();
    // The request may already be blocked when the reset comes, or may start after it. It succeeds
    // either way.
    auto heldBack = std::async(std::launch::async, [this] { return ask(); });
    engine.ResetReceiver();
    EXPECT_TRUE(heldBack.get());

    // A reset alone leaves the wait running.
    feed(announcement(20));
    engine.ResetReceiver();
    EXPECT_THAT(awaitReports(), ElementsAre(kTimedOut));
}

TEST_F(ResponseWait, AnswerIsMatchedOnlyAfterTheWrite) {
    auto sent = askWithStuckWrite(60000);
    // Feeding blocks while the write is stuck, so it needs a thread of its own.
    auto fed = std::async(std::launch::async, [this] { feed(announcement(60000) + kAnswer); });
    EXPECT_EQ(fed.wait_for(100ms), std::future_status::timeout);
    EXPECT_THAT(takeReports(), IsEmpty());

    writeMayEnd.set();
    EXPECT_TRUE(sent.get());
    EXPECT_THAT(awaitReports(), ElementsAre(kAnswered));
}

TEST_F(ResponseWait, SharedReaderDoesNotWaitForTheWriteButTheAnnouncedTimeDoes) {
    engine.SetReaderShared();
    auto sent = askWithStuckWrite(600000);
    // With a shared reader this call returns although the write is still stuck, so it can be made
    // on the test's own thread.
    feed(announcement(20));
    EXPECT_FALSE(log.contains("Error timeout"));
    // The announced 20 ms pass five times over during the write without a report. They begin to
    // count when it ends.
    std::this_thread::sleep_for(100ms);
    EXPECT_THAT(takeReports(), IsEmpty());

    writeMayEnd.set();
    EXPECT_TRUE(sent.get());
    EXPECT_THAT(awaitReports(), ElementsAre(kTimedOut));
}

TEST_F(ResponseWait, StuckWriteHoldsUpAFrameForThreeSecondsAndAnEventNotAtAll) {
    auto sent = askWithStuckWrite(20);
    EXPECT_TRUE(isListening());
    EXPECT_FALSE(log.contains("Error timeout"));

    const Stopwatch watch;
    // The first write is still stuck, so this one fails without getting its turn.
    auto second = std::async(std::launch::async, [this] { return engine.Send(request()); });
    // The reader waits 3000 ms for the write, logs "Error timeout" and goes on.
    feed(announcement(600000));
    EXPECT_GE(watch.elapsed(), 3000ms);
    EXPECT_FALSE(second.get());
    writeMayEnd.set();

    EXPECT_TRUE(sent.get());
    EXPECT_EQ(log.count("Error timeout"), 1U);
    EXPECT_TRUE(log.contains("Message could not be sent due to internal error"));
}

TEST_F(ResponseWait, WithoutItTheHandlerOfTheDestinationDecides) {
    MockHandler handler(sim::kHostId);
    ASSERT_TRUE(rtSys.getUniversalConnection()->AddHandler(&handler));
    // The mock returns these in order, one for each `kAnswer` fed: 0 and -2 send nothing, 250
    // sends a message with that time. All three frames are delivered.
    EXPECT_CALL(handler, GetAnswerTime(kCommand)).WillOnce(Return(0)).WillOnce(Return(-2)).WillRepeatedly(Return(250));

    feed(kAnswer + kAnswer);
    EXPECT_THAT(takeWrites(), IsEmpty());
    feed(kAnswer);
    EXPECT_THAT(takeReports(), ElementsAre(kAnswered, kAnswered, kAnswered));
    EXPECT_EQ(takeWritten(), sim::encode({.kind = sim::kTimeoutMessageKind,
                                          .source = sim::kHostId,
                                          .destination = sim::kInstrumentId,
                                          .timeoutMs = 250,
                                          .command = kCommand}));

    onWrite = [](ByteSpan) { return false; };
    // When that message cannot be written, neither the frame nor the event behind it is delivered.
    feed(kAnswer + frame(kEvent));
    EXPECT_THAT(takeReports(), IsEmpty());
}

TEST_F(ResponseWait, EngineMayBeDestroyedWhileItsTimerRings) {
    for (int round = 0; round < 100; ++round) {
        // Declared outside the inner scope, the counter outlives the engine whose callback uses
        // it.
        std::atomic<int> reports = 0;
        {
            CProtocolQor3 shortLived;
            shortLived.SetReceiveCallback(&reports, [](void* context, E_ReceiveEvent, E_Error, const ErrorArgs&) {
                ++*static_cast<std::atomic<int>*>(context);
            });
            ASSERT_TRUE(shortLived.StartResponseWait(1, 2, kCommand, true, 1));
            shortLived.Send(nullptr);
            // The sleep grows from 500 to 1490 µs, so the destructor runs before, around and after
            // the moment the 1 ms wait ends. That is why either no report or one is right.
            std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 10));
        }
        EXPECT_LE(reports, 1);
    }
}

}  // namespace
