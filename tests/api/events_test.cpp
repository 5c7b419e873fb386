#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>

#include "api/event_queue.h"
#include "api/wait_event_async.h"
#include "runtime/os/event.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

T_EventRecord message(std::uint32_t number) {
    return {EventInstrumentMessage, number, "A"};
}

// The parameters of the queued events, which it takes out.
std::vector<std::uint32_t> drain(CEventQueue& queue) {
    std::stop_source stopped;
    stopped.request_stop();
    std::vector<std::uint32_t> parameters;
    while (const auto event = queue.receive(stopped.get_token())) {
        parameters.push_back(event->parameter);
    }
    return parameters;
}

TEST(EventQueueTest, AFullQueueDropsTheNewestButTakesAnEventBack) {
    const LogCapture log;
    CEventQueue queue;
    queue.send(message(0));
    const T_EventRecord first = queue.receive().value();
    for (std::uint32_t number = 1; number <= 129; ++number) {
        queue.send(message(number));
    }
    queue.giveBack(first);

    const std::vector<std::uint32_t> queued = drain(queue);
    ASSERT_EQ(queued.size(), 129U);
    EXPECT_EQ(queued.front(), 0U);
    EXPECT_EQ(queued.back(), 128U);
    EXPECT_EQ(log.count("Message could not be sent"), 1U);
}

TEST(EventQueueTest, ACancelComesFirstAndOnceUnlessItIsCleared) {
    CEventQueue queue;
    queue.send(message(1));
    queue.cancel();
    EXPECT_EQ(queue.receive()->type, EventNone);
    EXPECT_EQ(queue.receive()->parameter, 1U);

    queue.send(message(2));
    queue.cancel();
    queue.clear();
    queue.send(message(3));
    EXPECT_EQ(queue.receive()->parameter, 3U);
}

class Waiter : public testing::Test {
protected:
    Waiter() {
        g_test = this;
        m_waiter.resume();
    }

    E_Error start(std::uint32_t mask = kAllEvents) { return m_waiter.start({&onEvent, mask, {}}); }

    std::vector<std::uint32_t> heard() {
        const std::lock_guard lock(m_mutex);
        return m_heard;
    }

    bool hears(std::size_t count) {
        return eventually([&] { return heard().size() >= count; });
    }

    std::function<void(std::uint32_t parameter, std::string_view identifier)> m_action = [](auto, auto) {};
    CManualResetEvent m_entered;
    CManualResetEvent m_release;
    LogCapture m_log;
    std::mutex m_mutex;
    std::vector<std::uint32_t> m_heard;  // each is added when its callback is about to return
    CEventQueue m_queue;
    CWaitEventAsync m_waiter{m_queue};

private:
    static void QOR_CALLBACK onEvent(std::uint32_t, const char* identifier, std::uint32_t parameter) {
        g_test->m_entered.set();
        g_test->m_action(parameter, identifier);
        const std::lock_guard lock(g_test->m_mutex);
        g_test->m_heard.push_back(parameter);
    }

    static inline Waiter* g_test = nullptr;
};

TEST_F(Waiter, DeliversTheEventsInItsMaskWhateverTheirIdentifierAndWhateverTheCallbackThrows) {
    const std::string longIdentifier(300, 'x');
    m_action = [&](std::uint32_t parameter, std::string_view identifier) {
        if (parameter == 2) {
            throw std::runtime_error("from the host");
        }
        EXPECT_EQ(identifier, longIdentifier);
    };
    ASSERT_EQ(start(EventInstrumentMessage), E_Error::Ok);
    EXPECT_EQ(start(), E_Error::Generic);
    m_queue.send({EventInstrumentAdded, 1, "A"});
    m_queue.send(message(2));
    m_queue.cancel();
    m_queue.send({EventInstrumentMessage, 3, longIdentifier});

    ASSERT_TRUE(hears(1));
    EXPECT_EQ(m_waiter.stop(), E_Error::Ok);
    EXPECT_EQ(m_waiter.stop(), E_Error::Generic);
    EXPECT_THAT(heard(), ElementsAre(3));
    EXPECT_THAT(drain(m_queue), ElementsAre());
    EXPECT_GE(m_log.count("API called: waitForEventEx"), 3U);
}

TEST_F(Waiter, StoppingLeavesOtherReadersAlone) {
    auto reader = std::async(std::launch::async, [this] { return m_queue.receive(); });
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(start(), E_Error::Ok);
        ASSERT_EQ(m_waiter.stop(), E_Error::Ok);
    }
    m_queue.send(message(1));
    EXPECT_EQ(reader.get()->parameter, 1U);
}

TEST_F(Waiter, StoppingWaitsForTheCallbackAndLosesNoEvent) {
    m_action = [this](auto, auto) { m_release.wait(); };
    m_queue.send(message(1));
    ASSERT_EQ(start(), E_Error::Ok);
    m_entered.wait();
    auto stopped = std::async(std::launch::async, [this] { return m_waiter.stop(); });
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);
    m_release.set();
    EXPECT_EQ(stopped.get(), E_Error::Ok);

    for (std::uint32_t round = 2; round <= 100; ++round) {
        ASSERT_EQ(start(), E_Error::Ok);
        m_queue.send(message(round));
        ASSERT_EQ(m_waiter.stop(), E_Error::Ok);
    }
    EXPECT_EQ(heard().size() + drain(m_queue).size(), 100U);
}

TEST_F(Waiter, TheCallbackMayStopAndStartIt) {
    m_action = [this](std::uint32_t parameter, auto) {
        EXPECT_EQ(m_waiter.stop(), E_Error::Ok);
        if (parameter == 1) {
            EXPECT_EQ(start(), E_Error::Ok);
        }
    };
    for (const std::uint32_t number : {1, 2, 3}) {
        m_queue.send(message(number));
    }
    ASSERT_EQ(start(), E_Error::Ok);
    ASSERT_TRUE(hears(2));
    EXPECT_TRUE(eventually([this] { return m_waiter.suspend(); }));
    EXPECT_THAT(drain(m_queue), ElementsAre(3));
}

TEST_F(Waiter, HasNoThreadWhileSuspendedAndDeliversAgainAfterwards) {
    ASSERT_EQ(start(), E_Error::Ok);
    ASSERT_TRUE(eventually([this] { return m_waiter.suspend(); }));
    EXPECT_EQ(m_log.count("Task 'WaitEventAsync' is deleted"), 1U);
    m_queue.send(message(1));
    EXPECT_EQ(start(), E_Error::Generic);
    EXPECT_THAT(heard(), ElementsAre());

    m_waiter.resume();
    EXPECT_TRUE(hears(1));
}

TEST_F(Waiter, ACallbackThatDoesNotReturnHoldsNoSuspensionUpAndIsNeverEnteredTwice) {
    m_action = [this](auto, auto) { m_release.wait(); };
    m_queue.send(message(1));
    ASSERT_EQ(start(), E_Error::Ok);
    m_entered.wait();
    m_entered.reset();
    EXPECT_FALSE(m_waiter.suspend());

    m_waiter.resume();
    m_queue.send(message(2));
    EXPECT_FALSE(m_entered.wait(200));
    m_release.set();
    ASSERT_TRUE(hears(2));
    EXPECT_THAT(heard(), ElementsAre(1, 2));
}

TEST_F(Waiter, AMaskWithoutEventsTakesNone) {
    m_queue.send(message(1));
    ASSERT_EQ(start(8), E_Error::Ok);
    EXPECT_TRUE(m_waiter.suspend());
    EXPECT_THAT(drain(m_queue), ElementsAre(1));
}

}  // namespace
