#include <algorithm>

#include "system/network.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

using Connection = ConnectedTest;
using Connections = SystemTest;

// The shortest of several tries shows a delay that is built in, and none that comes from a loaded machine.
template <class Action>
std::chrono::milliseconds shortestTime(Action action) {
    auto shortest = std::chrono::milliseconds::max();
    for (int i = 0; i < 20; ++i) {
        const Stopwatch watch;
        action();
        shortest = std::min(shortest, watch.elapsed());
    }
    return shortest;
}

// Starts a request that cannot be written to its end, and returns once it is under way.
std::future<int> blockInWrite(sim::NetworkInstrument& instrument) {
    instrument.setReading(false);
    const std::string id = identifierOf(instrument);
    std::future<int> call = inBackground([id, request = std::string(kMoreThanSocketsHold, 'x')] {
        // The test's own look at the connection makes it busy for a moment.
        int result = QOR_ERROR_UNKNOWN_DESTINATION;
        EXPECT_TRUE(eventually([&] { return (result = sendBin(id, request)) != QOR_ERROR_UNKNOWN_DESTINATION; }));
        return result;
    });
    EXPECT_TRUE(eventually([&] { return isBusy(id.c_str()) == 1; }));
    EXPECT_FALSE(returnsWithin(call, 300ms));
    return call;
}

TEST_F(Connection, AnswersComeWithoutDelayFromTheFirstOn) {
    // A socket that a running wait overlooked would cost up to a second.
    const Stopwatch watch;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(deinitConnection(m_id.c_str()), QOR_OK);
        EXPECT_EQ(initConnection(m_id.c_str()), QOR_OK);
        EXPECT_TRUE(echoes(m_id));
    }
    EXPECT_LT(watch.elapsed(), 15s);

    // Nagle's algorithm would hold back the payload for 40 ms or more.
    const std::chrono::milliseconds roundTrip = shortestTime([&] { EXPECT_TRUE(echoes(m_id)); });
    EXPECT_LT(roundTrip, 35ms);
}

TEST_F(Connection, ClosingEndsTheWaitAndReopeningStartsAfresh) {
    EXPECT_EQ(initConnection(m_id.c_str()), QOR_OK);

    // The event after the announcement shows that the receiver has come this far, and then half a frame follows.
    ASSERT_EQ(registerEventMessage(sim::kEventBit | 1), QOR_OK);
    m_instrument.setFault(sim::Fault::NoAnswer);
    ASSERT_EQ(sendBin(m_id, "first"), QOR_OK);
    std::future<Reply> waiting = inBackground([&] { return receive(m_id); });
    ASSERT_TRUE(m_instrument.waitForRequests(1));
    m_instrument.awaitIdle();
    const std::string event = sim::encode({.command = sim::kEventBit | 1, .payload = sim::binary("event")});
    ASSERT_TRUE(m_instrument.sendBytes(event + event.substr(0, 34)));
    ASSERT_EQ(nextEvent().data, "event");

    EXPECT_EQ(deinitConnection(m_id.c_str()), QOR_OK);
    const Reply lost = waiting.get();
    EXPECT_THAT(lost, FailedWith(QOR_ERROR_DISCONNECTED));
    EXPECT_THAT(lost.bytes, HasSubstr("Device " + m_id + " has been disconnected"));
    EXPECT_TRUE(m_instrument.waitUntilConnected(false));
    EXPECT_EQ(deinitConnection(m_id.c_str()), QOR_ERROR_CONNECTION);
    EXPECT_EQ(sendBin(m_id, "closed"), QOR_ERROR_CONNECTION);

    m_instrument.setFault(sim::Fault::None);
    ASSERT_EQ(initConnection(m_id.c_str()), QOR_OK);
    EXPECT_TRUE(echoes(m_id));

    // Nor does the pause after an error outlast the connection.
    ASSERT_TRUE(m_instrument.sendBytes(event + std::string(32, '?')));
    ASSERT_EQ(nextEvent().data, "event");
    ASSERT_EQ(deinitConnection(m_id.c_str()), QOR_OK);
    ASSERT_EQ(initConnection(m_id.c_str()), QOR_OK);
    EXPECT_TRUE(echoes(m_id));
}

TEST_F(Connection, AnInstrumentThatHangsUpIsRemovedAndFoundAgain) {
    m_instrument.setFault(sim::Fault::HangUpMidFrame);
    EXPECT_THAT(sendReceive(m_id, command(sim::kMeasure)), FailedWith(QOR_ERROR_DISCONNECTED));
    EXPECT_EQ(nextEvent(), removed(m_id));
    EXPECT_EQ(sendBin(m_id, "gone"), QOR_ERROR_UNKNOWN_DESTINATION);

    m_instrument.setFault(sim::Fault::None);
    const std::string newId = awaitInstruments(1).front();
    ASSERT_EQ(initConnection(newId.c_str()), QOR_OK);
    EXPECT_TRUE(echoes(m_instrument.identity().serialNumber));
    EXPECT_EQ(receive(m_id).result, QOR_ERROR_UNKNOWN_DESTINATION);
}

TEST_F(Connection, AnAnswerIsNotLostWhenTheInstrumentHangsUpBehindIt) {
    m_instrument.setFault(sim::Fault::NoAnswer);
    std::future<Reply> call = inBackground([&] { return sendReceiveBin(m_id, "restart"); });
    ASSERT_TRUE(m_instrument.waitForRequests(1));
    m_instrument.awaitIdle();
    ASSERT_TRUE(m_instrument.sendAnswer(m_instrument.requests().back(), sim::binary("restarting")));
    m_instrument.hangUp();

    EXPECT_EQ(call.get(), answered("restarting"));
    EXPECT_EQ(nextEvent(), removed(m_id));
}

TEST_F(Connections, AnInstrumentThatStopsReadingStallsNobodyElse) {
    sim::NetworkInstrument deaf;
    sim::NetworkInstrument alsoDeaf;
    sim::NetworkInstrument healthy;
    startAndOpen({&deaf, &alsoDeaf, &healthy});
    const std::string deafId = identifierOf(deaf);
    const std::string healthyId = identifierOf(healthy);
    std::future<int> write = blockInWrite(deaf);
    std::future<int> otherWrite = blockInWrite(alsoDeaf);

    // The reader that all share must not wait for the write to end before it matches a frame, which takes 3 s.
    const std::string strayFrame = sim::encode({.command = 5});
    const Stopwatch watch;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(deaf.sendBytes(strayFrame));
        ASSERT_TRUE(echoes(healthyId));
        ASSERT_TRUE(echoes(healthyId));
    }
    EXPECT_LT(watch.elapsed(), 2900ms);

    deaf.hangUp();
    EXPECT_EQ(write.get(), QOR_ERROR_SEND_FAILED);
    EXPECT_EQ(nextEvent(), removed(deafId));
    EXPECT_TRUE(echoes(healthyId));

    EXPECT_FALSE(returnsWithin(otherWrite, 0ms));
    EXPECT_EQ(deInit(), QOR_OK);
    EXPECT_EQ(otherWrite.get(), QOR_ERROR_SEND_FAILED);
}

TEST_F(Connections, AConnectThatBlocksStallsNobodyElse) {
    // A listener that accepts nothing lets the first connections in, and then no longer responds.
    const sim::Socket listener = sim::Socket::listenTcp({}, 1);
    sim::NetworkInstrument healthy;
    Impostor impostor;
    startOnNetwork({impostor.address()});
    const std::vector<std::string> ids = impostor.announce(8, listener);

    std::future<int> connect;
    for (const std::string& id : ids) {
        connect = inBackground([id] { return initConnection(id.c_str()); });
        if (!returnsWithin(connect, 1500ms)) {
            break;
        }
        if (connect.get() != QOR_OK) {
            GTEST_SKIP() << "This system refuses a connection that it has no room for.";
        }
    }
    ASSERT_TRUE(connect.valid());

    setIPAddressRange(healthy.address().data());
    const std::string healthyId = awaitInstruments(1).front();
    ASSERT_EQ(initConnection(healthyId.c_str()), QOR_OK);
    EXPECT_TRUE(echoes(healthyId));

    const Stopwatch watch;
    EXPECT_EQ(deInit(), QOR_OK);
    EXPECT_LT(watch.elapsed(), 15s);
    EXPECT_THAT(connect.get(), testing::AnyOf(QOR_ERROR_CONNECTION, QOR_OK));  // the latter if it was only slow
}

TEST_F(Connections, OneTooManyIsRefusedAndStaysListed) {
    constexpr std::size_t kMostConnections = 63;  // the discovery socket is the 64th
    const sim::Socket listener = sim::Socket::listenTcp({});
    sim::NetworkInstrument last;
    Impostor impostor;
    startOnNetwork({last.address(), impostor.address()});
    const std::string lastId = awaitInstruments(1).front();
    const std::vector<std::string> others = impostor.announce(kMostConnections, listener);
    for (const std::string& id : others) {
        ASSERT_EQ(initConnection(id.c_str()), QOR_OK);
    }

    EXPECT_EQ(initConnection(lastId.c_str()), QOR_ERROR_CONNECTION);
    EXPECT_EQ(sendBin(lastId, "not open"), QOR_ERROR_CONNECTION);
    EXPECT_THAT(instrumentList(), HasSubstr('"' + lastId + '"'));

    ASSERT_EQ(deinitConnection(others.front().c_str()), QOR_OK);
    ASSERT_EQ(initConnection(lastId.c_str()), QOR_OK);
    EXPECT_TRUE(echoes(lastId));
}

}  // namespace
}  // namespace host
