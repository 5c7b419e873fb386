/*
 * Runs a reactor over real loopback sockets and checks which handlers it calls, in what order, and
 * when a wait ends. A Bell is the source of events: its socket can be written to at once and read
 * after it has sent itself a datagram. Handlers made by record() append to m_calls on the thread
 * that runs HandleEvents, so tests compare the whole sequence of calls. Where a registration must
 * change during a wait, waitInBackground() moves HandleEvents to a second thread.
 */
#include "connections/tcp/reactor.h"

#include <gmock/gmock.h>

#include <array>
#include <deque>
#include <functional>
#include <future>

#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/stopwatch.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::Pair;

constexpr std::uint32_t kLoopback = 0x7F000001;

// A UDP socket, which is always writable, and readable once it has rung.
class Bell final : public EventHandler {
public:
    // The port is read from m_socket while the members are initialised, so m_socket must stay
    // declared before m_port.
    explicit Bell(std::function<void(EventMask)> onEvent = [](EventMask) {})
        : m_port(m_socket.bindUdp(kLoopback).value()), m_onEvent(std::move(onEvent)) {}

    // Returns only after the datagram has arrived, so a following HandleEvents finds the socket
    // readable at once. Nothing reads the datagram, so a bell that has rung stays readable for
    // later waits too.
    void ring() {
        m_socket.sendTo({kLoopback, m_port}, std::array<std::uint8_t, 1>{});
        std::array<platform::SocketWatch, 1> watch = {{{m_socket.handle(), {.readable = true}, {}}}};
        ASSERT_EQ(platform::SocketSelector().wait(watch, kPatience).count, 1U);
    }
    // Gives up the socket but leaves the registration in place, which is how a test makes the wait
    // itself fail.
    void close() { m_socket = {}; }

    void HandleEvent(platform::SocketHandle, EventMask event) override {
        const auto onEvent = m_onEvent;  // it may delete the bell
        onEvent(event);
    }
    platform::SocketHandle GetHandle() const override { return m_socket.handle(); }

private:
    platform::Socket m_socket;
    std::uint16_t m_port;
    std::function<void(EventMask)> m_onEvent;
};

class ReactorTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::startSockets()); }

    std::function<void(EventMask)> record(char name) {
        return [this, name](EventMask event) { m_calls.emplace_back(name, event); };
    }

    // The destructor of a future from std::async waits for the call to return, so the background
    // thread cannot outlive m_reactor.
    std::future<int> waitInBackground(std::chrono::milliseconds timeout) {
        return std::async(std::launch::async, [this, timeout] { return m_reactor.HandleEvents(timeout); });
    }

    Reactor m_reactor;
    std::vector<std::pair<char, EventMask>> m_calls;
};

TEST_F(ReactorTest, CallsEachRegistrationInOrderForItsForemostEvent) {
    Bell a(record('a'));
    Bell b(record('b'));
    Bell c(record('c'));
    Bell quiet(record('q'));
    // Having rung, c is ready for both of its events, but gets one call, for READ_EVENT.
    ASSERT_TRUE(m_reactor.RegisterHandler(c, READ_EVENT | WRITE_EVENT));
    ASSERT_TRUE(m_reactor.RegisterHandler(quiet, READ_EVENT | EXCEPT_EVENT));
    ASSERT_TRUE(m_reactor.RegisterHandler(a, READ_EVENT));
    ASSERT_TRUE(m_reactor.RegisterHandler(a, READ_EVENT));
    ASSERT_TRUE(m_reactor.RegisterHandler(b, READ_EVENT | WRITE_EVENT));
    a.ring();
    c.ring();

    // The result counts ready sockets, not calls: a, b and c make 3, while a is registered twice
    // and so brings the calls to 4.
    EXPECT_EQ(m_reactor.HandleEvents(kPatience), 3);
    EXPECT_THAT(std::exchange(m_calls, {}), ElementsAre(Pair('c', READ_EVENT), Pair('a', READ_EVENT),
                                                        Pair('a', READ_EVENT), Pair('b', WRITE_EVENT)));

    // One removal takes away both registrations of a, or it would show up again in the calls
    // below.
    m_reactor.RemoveHandler(a, READ_EVENT);
    m_reactor.RemoveHandle(b.GetHandle(), READ_EVENT | WRITE_EVENT);
    m_reactor.RemoveHandler(c, READ_EVENT);  // not its mask
    // The mask of c was READ_EVENT | WRITE_EVENT, so removing READ_EVENT alone left it registered,
    // and its unread datagram makes it ready again.
    EXPECT_EQ(m_reactor.HandleEvents(kPatience), 1);
    EXPECT_THAT(m_calls, ElementsAre(Pair('c', READ_EVENT)));

    m_reactor.Reset();
    EXPECT_EQ(m_reactor.HandleEvents(10ms), 0);
}

TEST_F(ReactorTest, AHandlerMayDeleteItselfAndOthersThatAreReady) {
    std::array<std::unique_ptr<Bell>, 2> doomed;
    doomed[0] = std::make_unique<Bell>([&](EventMask) {
        // The first bell deletes itself in the first round and goes on running from the copy that
        // HandleEvent took. A second call would dereference the null pointers left here.
        for (auto& bell : doomed) {
            m_reactor.RemoveHandler(*bell, WRITE_EVENT);
            bell.reset();
        }
    });
    doomed[1] = std::make_unique<Bell>(record('d'));
    Bell last(record('l'));
    // All four registrations are ready in the same wait. The first call removes the next two,
    // which must then be skipped, while the last one still gets its turn.
    for (Bell* bell : {doomed[0].get(), doomed[1].get(), doomed[0].get(), &last}) {
        ASSERT_TRUE(m_reactor.RegisterHandler(*bell, WRITE_EVENT));
    }

    m_reactor.HandleEvents(kPatience);
    EXPECT_THAT(m_calls, ElementsAre(Pair('l', WRITE_EVENT)));
}

TEST_F(ReactorTest, RefusesASocketWhoseSetIsFullAndWatchesAllBeforeIt) {
    std::deque<Bell> bells(64);
    for (Bell& bell : bells) {
        ASSERT_TRUE(m_reactor.RegisterHandler(bell, READ_EVENT));
        bell.ring();
    }
    Bell late(record('l'));
    EXPECT_FALSE(m_reactor.RegisterHandler(late, READ_EVENT | WRITE_EVENT));
    EXPECT_EQ(m_reactor.HandleEvents(kPatience), 64);
    // The refused bell is writable all the time, so a call to 'l' would show that half of its
    // registration had been kept.
    EXPECT_THAT(m_calls, ElementsAre());

    // Only the read set is full. Writing still has room, and a socket that is already watched for
    // reading needs no new place. Removing one of the 64 then makes room for the late one.
    EXPECT_TRUE(m_reactor.RegisterHandler(late, WRITE_EVENT));
    EXPECT_TRUE(m_reactor.RegisterHandler(bells.back(), READ_EVENT));
    m_reactor.RemoveHandler(bells.front(), READ_EVENT);
    EXPECT_TRUE(m_reactor.RegisterHandler(late, READ_EVENT));
}

TEST_F(ReactorTest, ARunningWaitTakesUpChangesAndEndsOnlyForAnEventOrAnInterruption) {
    std::future<int> wait = waitInBackground(1h);
    for (int i = 0; i < 20; ++i) {
        Bell passing;
        ASSERT_TRUE(m_reactor.RegisterHandler(passing, READ_EVENT));
        // The bell does not ring, so the wait has to notice each change without returning to its
        // caller.
        ASSERT_EQ(wait.wait_for(2ms), std::future_status::timeout);
        m_reactor.RemoveHandler(passing, READ_EVENT);
    }
    Bell ready(record('r'));
    ASSERT_TRUE(m_reactor.RegisterHandler(ready, WRITE_EVENT));
    EXPECT_EQ(wait.get(), 1);
    m_reactor.RemoveHandler(ready, WRITE_EVENT);

    wait = waitInBackground(1h);
    ASSERT_EQ(wait.wait_for(20ms), std::future_status::timeout);
    m_reactor.Interrupt();
    EXPECT_EQ(wait.get(), 0);

    m_reactor.Reset();
    const Stopwatch watch;
    // Neither the interruption that was already reported nor the Reset may leave a wake-up behind
    // that cuts this wait short.
    EXPECT_EQ(m_reactor.HandleEvents(50ms), 0);
    EXPECT_GE(watch.elapsed(), 50ms);
}

TEST_F(ReactorTest, RemovalWaitsForTheRunningCall) {
    std::promise<void> entered;
    std::promise<void> leave;
    // std::function needs a callable that can be copied, hence the shared future; a plain
    // std::future can only be moved.
    Bell slow([&, left = leave.get_future().share()](EventMask) {
        entered.set_value();
        left.wait();
    });
    ASSERT_TRUE(m_reactor.RegisterHandler(slow, WRITE_EVENT));
    const std::future<void> inside = entered.get_future();
    const std::future<int> wait = waitInBackground(kPatience);
    inside.wait();

    const auto removal = std::async(std::launch::async, [&] { m_reactor.RemoveHandler(slow, WRITE_EVENT); });
    // The handler is still inside its call, so RemoveHandler must not return yet. Otherwise its
    // caller could delete a handler that is running.
    EXPECT_EQ(removal.wait_for(100ms), std::future_status::timeout);
    // Lets the handler return. The futures are destroyed before the bell, and their destructors
    // wait for the removal and for HandleEvents.
    leave.set_value();
}

TEST_F(ReactorTest, ReportsAFailedWait) {
    const LogCapture log;
    Bell bell;
    ASSERT_TRUE(m_reactor.RegisterHandler(bell, READ_EVENT));
    // A wait that merely times out gives 0, which sets it apart from the negative result of a
    // failed one below.
    ASSERT_EQ(m_reactor.HandleEvents(1ms), 0);
    bell.close();

    EXPECT_LT(m_reactor.HandleEvents(kPatience), 0);
    EXPECT_TRUE(log.contains("Select return error: -1"));
}

}  // namespace
