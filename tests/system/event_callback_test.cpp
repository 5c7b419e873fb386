#include <array>
#include <functional>
#include <mutex>

#include "system/network.h"

namespace host {
namespace {

constexpr std::uint32_t kEventId = sim::kEventBit | 7;

class EventCallback : public ConnectedTest {
protected:
    void SetUp() override {
        g_test = this;
        ConnectedTest::SetUp();
        ASSERT_EQ(registerEventMessage(kEventId), QOR_OK);
    }

    // `onMessage` runs inside the callback for the instrument's message.
    void listen(std::function<void()> onMessage = [] {}) {
        m_onMessage = std::move(onMessage);
        ASSERT_EQ(startWaitForEventAsync(&onEvent), QOR_OK);
    }

    void sendMessage() { ASSERT_TRUE(m_instrument.sendEvent(kEventId, sim::binary(""))); }

    void trigger(std::function<void()> onMessage) {
        listen(std::move(onMessage));
        sendMessage();
    }

    // The events whose callbacks have done their work, once there are `count`.
    std::vector<Event> heard(std::size_t count) {
        std::vector<Event> events;
        EXPECT_TRUE(eventually([&] {
            const std::lock_guard lock(m_mutex);
            events = m_heard;
            return events.size() >= count;
        }));
        return events;
    }

    Event message() const { return {QOR_EVENT_INSTRUMENT_MESSAGE, m_id, kEventId}; }

private:
    static void QOR_CALLBACK onEvent(std::uint32_t type, const char* identifier, std::uint32_t parameter) {
        if (type == QOR_EVENT_INSTRUMENT_MESSAGE) {
            g_test->m_onMessage();
        }
        const std::lock_guard lock(g_test->m_mutex);
        g_test->m_heard.push_back({type, identifier, parameter});
    }

    static inline EventCallback* g_test = nullptr;

    std::function<void()> m_onMessage;
    std::mutex m_mutex;
    std::vector<Event> m_heard;  // guarded by m_mutex
};

TEST_F(EventCallback, MayTalkToTheInstrumentHearsTheLastEventsOfARunAndGoesOnInTheNext) {
    trigger([this] { EXPECT_TRUE(echoes(m_id)); });
    EXPECT_EQ(startWaitForEventAsync(nullptr), QOR_ERROR_GENERIC);
    heard(1);
    ASSERT_EQ(deInit(), QOR_OK);
    EXPECT_THAT(heard(2), testing::ElementsAre(message(), removed(m_id)));

    startOnNetwork({m_instrument.address()});
    const std::vector<Event> events = heard(3);
    EXPECT_EQ(events.back(), added(identifierOf(m_instrument)));
    EXPECT_EQ(stopWaitForEventAsync(), QOR_OK);
    EXPECT_EQ(stopWaitForEventAsync(), QOR_ERROR_GENERIC);
}

TEST_F(EventCallback, MayStopAndStartTheLibrary) {
    trigger([this] {
        EXPECT_EQ(deInit(), QOR_OK);
        startOnNetwork({m_instrument.address()});
    });
    const std::vector<Event> events = heard(2);
    EXPECT_THAT(events, testing::ElementsAre(message(), added(identifierOf(m_instrument))));
}

TEST_F(EventCallback, MayStopTheLibraryWhileTheHostWaitsToStopIt) {
    std::promise<void> entered;
    trigger([&] {
        entered.set_value();
        // The registration is gone once the host's call below has begun to wait.
        EXPECT_TRUE(eventually([] { return startWaitForEventAsyncEx({}) == QOR_OK; }));
        EXPECT_EQ(stopWaitForEventAsync(), QOR_OK);
        EXPECT_EQ(deInit(), QOR_OK);
    });
    entered.get_future().wait();
    EXPECT_EQ(stopWaitForEventAsync(), QOR_OK);
    EXPECT_THAT(heard(0), testing::ElementsAre(message()));
}

TEST_F(EventCallback, ItsThreadMayTakeACancelAndThenTheHostsNextWaitGoesOn) {
    listen();
    ASSERT_EQ(cancelWaitForEvent(), QOR_OK);
    // A cancel comes before any event, so the callback's thread has taken it once it has heard the message.
    sendMessage();
    EXPECT_THAT(heard(1), testing::ElementsAre(message()));
    ASSERT_EQ(stopWaitForEventAsync(), QOR_OK);

    // Now the host is the only reader. It waits once, where nextEvent() would pass over a cancel.
    sendMessage();
    auto waiting = inBackground([] {
        Event event;
        std::array<char, 256> identifier{};
        EXPECT_EQ(waitForEventEx(QOR_EVENT_ALL, &event.type, identifier.data(), identifier.size(), &event.parameter),
                  QOR_OK);
        event.identifier = identifier.data();
        return event;
    });
    if (!returnsWithin(waiting)) {
        cancelWaitForEvent();
    }
    EXPECT_EQ(waiting.get(), message());
}

}  // namespace
}  // namespace host
