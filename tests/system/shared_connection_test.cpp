#include <array>
#include <functional>
#include <thread>

#include "system/network.h"

namespace host {
namespace {

using namespace std::chrono_literals;

using SharedConnection = ConnectedTest;

constexpr std::uint32_t kEvent = sim::kEventBit | 9;

Reply refused(int code) {
    return {code, ""};
}

// The names by which the host may address the connection.
std::vector<std::string> namesOf(const std::string& identifier) {
    std::vector<std::string> names;
    const std::string lines = connectionInfo(identifier);
    for (std::size_t start = 0, end = 0; (end = lines.find("\r\n", start)) != std::string::npos; start = end + 2) {
        names.push_back(lines.substr(start, end - start));
    }
    return names;
}

// What getConnectionInfo() writes, into a buffer that holds no NUL before.
std::string writtenInfo(const std::string& identifier) {
    std::array<char, 1024> buffer{};
    buffer.fill('?');
    buffer.back() = '\0';
    getConnectionInfo(identifier.c_str(), buffer.data(), buffer.size());
    return buffer.data();
}

TEST_F(SharedConnection, WhileOneCallIsInsideItEveryOtherFindsItBusyAtOnceAndSendsNothing) {
    const std::vector<std::string> names = namesOf(m_id);
    EXPECT_GE(names.size(), 4U);
    const std::string xml = command(9);
    const std::string bulky(kMoreThanSocketsHold, 'x');

    // The write cannot end while the instrument reads nothing. The test's own look at the connection may make it
    // busy for the first attempt.
    m_instrument.setReading(false);
    std::future<Reply> held = inBackground([&] {
        Reply reply;
        EXPECT_TRUE(eventually([&] {
            reply = sendReceiveBin(m_id, bulky, sim::kUpload, 16);
            return reply.result != QOR_ERROR_UNKNOWN_DESTINATION;
        }));
        return reply;
    });
    EXPECT_TRUE(eventually([&] { return isBusy(m_id.c_str()) == 1; }));

    // On a thread of their own, so that one that waited for the connection could not hold up the test for good.
    std::future<void> others = inBackground([&] {
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(send(name, xml), QOR_ERROR_UNKNOWN_DESTINATION);
            EXPECT_EQ(sendBin(name, "bin"), QOR_ERROR_UNKNOWN_DESTINATION);
            EXPECT_EQ(sendReceive(name, xml), refused(QOR_ERROR_UNKNOWN_DESTINATION));
            EXPECT_EQ(sendReceiveBin(name, "bin"), refused(QOR_ERROR_UNKNOWN_DESTINATION));
            EXPECT_EQ(initConnection(name.c_str()), QOR_ERROR_UNKNOWN_DESTINATION);
            EXPECT_EQ(deinitConnection(name.c_str()), QOR_ERROR_UNKNOWN_DESTINATION);
            EXPECT_EQ(isBusy(name.c_str()), 1);
            EXPECT_EQ(writtenInfo(name), "");
            EXPECT_EQ(getMessageTimeout(name.c_str()), 0);
            reset(name.c_str(), 1);
            resetCommunication(name.c_str());
        }
    });
    EXPECT_TRUE(returnsWithin(others, kPatience));
    EXPECT_FALSE(returnsWithin(held, 0ms));

    // The held call awaits its answer from before its write began, so a refusal that counted as a request would
    // have ended that wait.
    m_instrument.setReading(true);
    EXPECT_EQ(held.get(), answered(sim::littleEndian32(kMoreThanSocketsHold)));
    EXPECT_TRUE(echoes(m_id));
    EXPECT_EQ(m_instrument.requestCount(), 2U);
}

struct Poll {
    const char* name;
    void (*call)(const std::string& identifier);
};

void PrintTo(const Poll& poll, std::ostream* out) {
    *out << poll.name;
}

class CallThatWritesNothing : public ConnectedTest, public testing::WithParamInterface<Poll> {};

// The poll holds the connection for a moment only, so whether a request meets it is a matter of chance. While an
// answer is awaited, a request that reaches the connection is refused with another code and nothing is written,
// which makes the requests cheap enough to come by the thousand. One poller alone may stay out of step with them
// for a long time; with three, even a sanitizer's build meets one within seconds.
TEST_P(CallThatWritesNothing, HoldsTheConnectionSoThatAConcurrentRequestIsRefusedUnsent) {
    ASSERT_EQ(registerEventMessage(kEvent), QOR_OK);
    m_instrument.setAnnouncedTime(10min);
    m_instrument.setFault(sim::Fault::NoAnswer);
    ASSERT_EQ(sendBin(m_id, "first"), QOR_OK);
    ASSERT_TRUE(m_instrument.waitForRequests(1));

    std::array<std::jthread, 3> pollers;
    for (std::jthread& poller : pollers) {
        poller = std::jthread([call = GetParam().call, id = m_id](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                call(id);
            }
        });
    }
    int result = QOR_OK;
    int requests = 0;
    const Stopwatch watch;
    while (watch.elapsed() < 2min && (result = sendBin(m_id, "request")) == QOR_ERROR_PREVIOUS_MESSAGE_ACTIVE) {
        ++requests;
    }
    for (std::jthread& poller : pollers) {
        poller.request_stop();
        poller.join();
    }
    ASSERT_EQ(result, QOR_ERROR_UNKNOWN_DESTINATION) << "after " << requests << " requests";

    // The event behind the answer shows that the answer has arrived, and the echo that the instrument has read
    // whatever was written before it.
    const sim::Frame first = m_instrument.requests().back();
    m_instrument.awaitIdle();
    m_instrument.setFault(sim::Fault::None);
    ASSERT_TRUE(m_instrument.sendAnswer(first, sim::binary("answer")));
    ASSERT_TRUE(m_instrument.sendEvent(kEvent, {}));
    ASSERT_EQ(nextEvent().parameter, kEvent);
    EXPECT_EQ(receive(m_id), answered("answer"));
    EXPECT_TRUE(echoes(m_id));
    EXPECT_EQ(m_instrument.requestCount(), 2U);
}

INSTANTIATE_TEST_SUITE_P(
    , CallThatWritesNothing,
    testing::Values(Poll{"isBusy", [](const std::string& id) { isBusy(id.c_str()); }},
                    Poll{"getConnectionInfo", [](const std::string& id) { writtenInfo(id); }},
                    Poll{"getMessageTimeout", [](const std::string& id) { getMessageTimeout(id.c_str()); }},
                    Poll{"reset", [](const std::string& id) { reset(id.c_str(), 1); }},
                    Poll{"resetCommunication", [](const std::string& id) { resetCommunication(id.c_str()); }}),
    testing::PrintToStringParamName());

struct Intrusion {
    const char* name;
    std::function<Reply(const std::string& identifier)> wait;
    std::function<Reply(const std::string& identifier)> intrude;
};

void PrintTo(const Intrusion& intrusion, std::ostream* out) {
    *out << intrusion.name;
}

class RefusedIntruder : public ConnectedTest, public testing::WithParamInterface<Intrusion> {};

TEST_P(RefusedIntruder, EndsTheWaitForAnAnswerAndTheLateAnswerIsKept) {
    const Intrusion& intrusion = GetParam();
    ASSERT_EQ(registerEventMessage(kEvent), QOR_OK);
    // Far longer than the test waits for the refusal to end the call, so that no time-out can end it instead.
    m_instrument.setAnnouncedTime(2 * kPatience);
    m_instrument.setFault(sim::Fault::NoAnswer);
    std::future<Reply> waiting = inBackground([&] { return intrusion.wait(m_id); });
    ASSERT_TRUE(m_instrument.waitForRequests(1));
    // Once written, the request no longer holds the connection, and the intruder reaches it.
    ASSERT_TRUE(eventually([&] { return isBusy(m_id.c_str()) == 0; }));

    EXPECT_EQ(intrusion.intrude(m_id), refused(QOR_ERROR_PREVIOUS_MESSAGE_ACTIVE));
    ASSERT_TRUE(returnsWithin(waiting, kPatience));
    EXPECT_EQ(waiting.get(), refused(QOR_ERROR_UNKNOWN_DESTINATION));
    // Nor does a Receive wait for the answer that the instrument still works on.
    EXPECT_EQ(receive(m_id), refused(QOR_ERROR_UNKNOWN_DESTINATION));

    // The event behind the answer shows that the answer has arrived.
    const sim::Frame request = m_instrument.requests().back();
    const sim::Payload late = request.payload.isXml ? sim::commandResult(request) : sim::binary("late answer");
    m_instrument.awaitIdle();
    ASSERT_TRUE(m_instrument.sendAnswer(request, late));
    ASSERT_TRUE(m_instrument.sendEvent(kEvent, {}));
    ASSERT_EQ(nextEvent().parameter, kEvent);
    EXPECT_EQ(receive(m_id), answered(late.bytes));
    EXPECT_EQ(receive(m_id), refused(QOR_ERROR_UNKNOWN_DESTINATION));

    m_instrument.setFault(sim::Fault::None);
    EXPECT_TRUE(echoes(m_id));
    EXPECT_EQ(m_instrument.requestCount(), 2U);
}

Reply sendReceiveXml(const std::string& identifier) {
    return sendReceive(identifier, command(9));
}

Reply sendReceiveBinary(const std::string& identifier) {
    return sendReceiveBin(identifier, "binary");
}

INSTANTIATE_TEST_SUITE_P(
    , RefusedIntruder,
    testing::Values(Intrusion{"SendWhileSendReceiveWaits", sendReceiveXml,
                              [](const std::string& id) { return refused(send(id, command(9))); }},
                    Intrusion{"SendBinWhileSendReceiveBinWaits", sendReceiveBinary,
                              [](const std::string& id) { return refused(sendBin(id, "intruder")); }},
                    Intrusion{"SendReceiveWhileSendReceiveBinWaits", sendReceiveBinary, sendReceiveXml},
                    Intrusion{"SendReceiveBinWhileSendReceiveWaits", sendReceiveXml, sendReceiveBinary}),
    testing::PrintToStringParamName());

TEST_F(SharedConnection, AReceiveOfAnotherThreadMayTakeTheAnswerAndThenTheCallerGetsNone) {
    m_instrument.setFault(sim::Fault::NoAnswer);
    for (std::size_t round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        const std::string answer = "answer " + std::to_string(round);
        std::future<Reply> caller = inBackground([&] { return sendReceiveBin(m_id, "question"); });
        ASSERT_TRUE(m_instrument.waitForRequests(round));
        std::future<Reply> taker = inBackground([&] { return receive(m_id); });
        EXPECT_FALSE(returnsWithin(taker, 100ms));

        m_instrument.awaitIdle();
        ASSERT_TRUE(m_instrument.sendAnswer(m_instrument.requests().back(), sim::binary(answer)));
        const std::array replies = {caller.get(), taker.get()};
        EXPECT_THAT(replies, testing::UnorderedElementsAre(answered(answer), refused(QOR_ERROR_UNKNOWN_DESTINATION)));
        EXPECT_EQ(receive(m_id), refused(QOR_ERROR_UNKNOWN_DESTINATION));
    }
}

}  // namespace
}  // namespace host
