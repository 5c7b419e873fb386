/*
 * Calls deInit() while other threads are inside the library, and checks how each of their calls
 * ends. The simulated instruments hold the calls in place, by withholding an answer or by having
 * just answered a request that is followed by a pause. A call that awaits an answer ends with an
 * error, whereas a wait for an event goes on and is served by the next start. The last test stops
 * and restarts the library under two threads that keep sending.
 */
#include <array>
#include <atomic>
#include <thread>

#include "system/network.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::AnyOf;

using Shutdown = SystemTest;

TEST_F(Shutdown, WakesWhoeverWaitsForAnAnswerAndLeavesWhoeverWaitsForAnEvent) {
    std::array<sim::NetworkInstrument, 3> instruments;
    startAndOpen({&instruments[0], &instruments[1], &instruments[2]});
    std::vector<std::string> ids;
    for (sim::NetworkInstrument& instrument : instruments) {
        instrument.setFault(sim::Fault::NoAnswer);
        // An hour rules out that an answer time-out ends the calls before deInit() does.
        instrument.setAnnouncedTime(1h);
        ids.push_back(identifierOf(instrument));
    }
    ASSERT_EQ(sendBin(ids[0], "for Receive"), QOR_OK);
    ASSERT_EQ(sendBin(ids[1], "for ReceiveBufferSize"), QOR_OK);
    std::uint32_t size = 0;
    std::array<std::future<int>, 3> calls = {
        inBackground([&] { return receive(ids[0]).result; }),
        inBackground([&] { return ReceiveBufferSize(ids[1].c_str(), &size); }),
        inBackground([&] { return sendReceive(ids[2], command(sim::kMeasure)).result; }),
    };

    // This wait consumes the event that it is not meant for, which shows in the log that it is under way.
    ASSERT_EQ(registerEventMessage(sim::kEventBit | 2), QOR_OK);
    ASSERT_TRUE(instruments[0].sendEvent(2, {}));
    std::future<int> eventWait = inBackground([] { return waitForEvent(QOR_EVENT_INSTRUMENT_ADDED, nullptr); });
    ASSERT_TRUE(eventually([&] { return logText().find("Event 4 of Identifier " + ids[0]) != std::string::npos; }));
    // The third call must have sent its request before the library stops, or it would not be
    // waiting for an answer yet.
    ASSERT_TRUE(instruments[2].waitForRequests(1));

    EXPECT_EQ(deInit(), QOR_OK);
    for (std::future<int>& call : calls) {
        EXPECT_EQ(call.get(), QOR_ERROR_NOT_INITIALIZED);
    }
    for (const sim::NetworkInstrument& instrument : instruments) {
        EXPECT_TRUE(instrument.waitUntilConnected(false));
    }
    EXPECT_EQ(sendBin(ids[0], "too late"), QOR_ERROR_NOT_INITIALIZED);

    // The wait for an event lasts into the next run.
    EXPECT_FALSE(returnsWithin(eventWait, 100ms));
    startOnNetwork({instruments[0].address()});
    EXPECT_EQ(eventWait.get(), QOR_OK);
}

TEST_F(Shutdown, DoesNotSitOutThePauseThatARequestWaitsFor) {
    sim::NetworkInstrument instrument;
    startAndOpen({&instrument});
    const std::string id = identifierOf(instrument);
    constexpr std::uint32_t kErrorReport = 3;  // its answer is followed by a pause of 4.5 s
    ASSERT_EQ(sendReceiveBin(id, "x", kErrorReport), answered("x"));
    // The limit below is shorter than the pause of 4.5 s, so a call that sat the pause out would
    // exceed it.
    const Stopwatch watch;

    std::future<int> call = inBackground([&] { return sendReceiveBin(id, "held back").result; });
    ASSERT_FALSE(returnsWithin(call, 200ms));
    EXPECT_EQ(deInit(), QOR_OK);
    EXPECT_NE(call.get(), QOR_OK);
    EXPECT_LT(watch.elapsed(), 4400ms);
}

TEST_F(Shutdown, MayComeAtAnyMomentOfTheHostsWork) {
    std::array<sim::NetworkInstrument, 2> instruments;
    std::atomic<int> answers = 0;
    const auto work = [&answers](const std::stop_token& stop, const std::string& name) {
        for (int i = 0; !stop.stop_requested(); ++i) {
            const std::string request = name + std::to_string(i);
            const Reply reply = sendReceiveBin(name, request, sim::kEcho, 1024);
            if (reply.result == QOR_OK) {
                ASSERT_EQ(reply.bytes, request);
                ++answers;
                // The next request then fails with QOR_ERROR_CONNECTION, and the branch below
                // opens the connection again.
                if (i % 8 == 0) {
                    deinitConnection(name.c_str());
                }
            } else if (reply.result == QOR_ERROR_CONNECTION) {
                initConnection(name.c_str());
            } else {
                ASSERT_THAT(reply.result,
                            AnyOf(QOR_ERROR_NOT_INITIALIZED, QOR_ERROR_UNKNOWN_DESTINATION, QOR_ERROR_SEND_FAILED));
                std::this_thread::sleep_for(1ms);
            }
        }
    };
    // Declared after the instruments and the counter, the threads are stopped and joined before
    // those are destroyed.
    const std::jthread first(work, sim::toText(instruments[0].address()));
    const std::jthread second(work, sim::toText(instruments[1].address()));

    for (int run = 0; run < 4; ++run) {
        // The count runs on over all runs: if 57 answers have come by now, this run must bring it
        // to 107.
        const int enough = answers + 50;
        startOnNetwork({instruments[0].address(), instruments[1].address()});
        ASSERT_TRUE(eventually([&] { return answers >= enough; }));
        ASSERT_EQ(deInit(), QOR_OK);
    }
}

}  // namespace
}  // namespace host
