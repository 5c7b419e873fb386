/*
 * Takes the library through starting, running and stopping by its public calls, and checks the
 * result codes, events and log lines on both sides of each change. The fixture switches USB off
 * and empties the application folder before a case, so the log a case reads comes from its own
 * runs. Cases that need an instrument simulate one, hand its address to the library before or at
 * the start, and wait for the event that reports it. Lists of calls are kept as pairs of text and
 * function, so that one loop can run them and name the one that failed.
 */
#include <array>
#include <functional>
#include <thread>

#include "support/child_process.h"
#include "support/scratch.h"
#include "system/network.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::AnyOf;
using testing::HasSubstr;

class LifeCycle : public SystemTest {
protected:
    // The folder can be removed because the library is stopped at this point: the case before has
    // stopped it in its TearDown().
    LifeCycle() {
        disableUsbConnections();
        std::filesystem::remove_all(applicationFolder());
    }

    // The marker text shows whether a call wrote to the buffer. A call that is refused has to
    // leave it as it is.
    char m_text[100] = "untouched";
    std::uint8_t m_bytes[100] = {};
    std::uint32_t m_number = 0;
};

// A call, with its text for the failure message.
#define CALL(expression) std::pair<const char*, std::function<int()>>(#expression, [&] { return expression; })

TEST_F(LifeCycle, CallsAreRefusedBeforeInitAndAfterDeInit) {
    // The functions capture by reference and run only when the loop calls them, so one list serves
    // both before init() and after deInit(). Some rows pass null pointers and still expect
    // QOR_ERROR_NOT_INITIALIZED: the state of the library counts before the arguments do.
    const std::vector calls = {
        CALL(deInit()),
        CALL(Send("A", "", 0)),
        CALL(SendBin("A", m_bytes, 1, 1, 1, 1)),
        CALL(SendReceive("A", "", 0, m_bytes, 1, &m_number)),
        CALL(SendReceiveBin("A", m_bytes, 1, m_bytes, 1, &m_number, 1, 1, 1)),
        CALL(Receive("A", m_bytes, 1, &m_number)),
        CALL(ReceiveBufferSize("A", &m_number)),
        CALL(isBusy(nullptr)),
        CALL(getMessageTimeout("A")),
        CALL(initConnection("A")),
        CALL(deinitConnection("A")),
        CALL(listAllInstruments(m_text, sizeof m_text, &m_number)),
        CALL(registerEventMessage(1)),
        CALL(unregisterEventMessage(1)),
        CALL(waitForEvent(QOR_EVENT_ALL, nullptr)),
        CALL(waitForEventEx(QOR_EVENT_ALL, nullptr, nullptr, 0, nullptr)),
        CALL(waitForEventDataEx(0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr)),
        CALL(cancelWaitForEvent()),
        CALL(clearQueuedEvents()),
        CALL(startWaitForEventAsync(nullptr)),
        CALL(startWaitForEventAsyncEx({})),
        CALL(stopWaitForEventAsync()),
        CALL(getLogFiles(m_text, sizeof m_text, &m_number)),
        CALL(deleteLogFiles()),
    };
    const auto expectAllRefused = [&] {
        for (const auto& [text, call] : calls) {
            EXPECT_EQ(call(), QOR_ERROR_NOT_INITIALIZED) << text;
        }
        // No result is compared for these three. They only have to return, and getConnectionInfo()
        // has to leave the text alone.
        reset("A", 0);
        resetCommunication("A");
        getConnectionInfo("A", m_text, sizeof m_text);
        EXPECT_STREQ(m_text, "untouched");
    };

    expectAllRefused();
    const Stopwatch stopwatch;
    ASSERT_EQ(init("not", "used"), QOR_OK);
    // init() is expected to block for at least half a second, even with nothing to find.
    EXPECT_GE(stopwatch.elapsed(), 500ms);
    // No instrument is called "A". That is no error for these two: the timeout is 0, and the
    // connection counts as busy.
    EXPECT_EQ(getMessageTimeout("A"), 0);
    EXPECT_EQ(isBusy("A"), 1);
    ASSERT_EQ(deInit(), QOR_OK);
    expectAllRefused();

    const std::string log = logText();
    std::size_t position = 0;
    for (const char* line : {"QOR Communication started", "Software Version: ", "Universal connections constructed",
                             "USB connections disabled.", "Communication started successfully ", "Application started",
                             "API called: isBusy", "API called: deInit", "Deinitializing communication library"}) {
        // Each search begins where the line before was found, so the lines have to appear in this
        // order, though others may stand between them.
        position = log.find(line, position);
        ASSERT_NE(position, std::string::npos) << line;
    }
    // The refused calls before and after the run leave no line. The text also matches SendBin,
    // SendReceive and SendReceiveBin.
    EXPECT_THAT(log, testing::Not(HasSubstr("API called: Send")));
}

TEST_F(LifeCycle, AMissingPointerIsAnErrorOrHasNoEffect) {
    // The library has to run here. A stopped one would answer QOR_ERROR_NOT_INITIALIZED whatever
    // the pointers are.
    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    // The sizes beside the null buffers are 1 and not 0, because a null buffer of size zero is
    // allowed, as the next case shows.
    for (const auto& [text, call] : {
             // The missing options are reported in preference to the fact that the library already
             // runs.
             CALL(init3(nullptr, nullptr, nullptr, 0)),
             CALL(Send(nullptr, "", 0)),
             CALL(Send("A", nullptr, 1)),
             CALL(SendBin(nullptr, m_bytes, 1, 1, 1, 1)),
             CALL(SendBin("A", nullptr, 1, 1, 1, 1)),
             CALL(SendReceive(nullptr, "", 0, m_bytes, 1, &m_number)),
             CALL(SendReceive("A", nullptr, 1, m_bytes, 1, &m_number)),
             CALL(SendReceive("A", "", 0, nullptr, 1, &m_number)),
             CALL(SendReceive("A", "", 0, m_bytes, 1, nullptr)),
             CALL(SendReceiveBin(nullptr, m_bytes, 1, m_bytes, 1, &m_number, 1, 1, 1)),
             CALL(SendReceiveBin("A", nullptr, 1, m_bytes, 1, &m_number, 1, 1, 1)),
             CALL(SendReceiveBin("A", m_bytes, 1, nullptr, 1, &m_number, 1, 1, 1)),
             CALL(SendReceiveBin("A", m_bytes, 1, m_bytes, 1, nullptr, 1, 1, 1)),
             CALL(Receive(nullptr, m_bytes, 1, &m_number)),
             CALL(Receive("A", nullptr, 1, &m_number)),
             CALL(Receive("A", m_bytes, 1, nullptr)),
             CALL(ReceiveBufferSize(nullptr, &m_number)),
             CALL(ReceiveBufferSize("A", nullptr)),
             CALL(isBusy(nullptr)),
             CALL(getMessageTimeout(nullptr)),
             CALL(initConnection(nullptr)),
             CALL(deinitConnection(nullptr)),
             CALL(listAllInstruments(nullptr, 1, &m_number)),
             CALL(listAllInstruments(m_text, 1, nullptr)),
             CALL(getLogFiles(nullptr, 1, &m_number)),
             CALL(getLogFiles(m_text, 1, nullptr)),
         }) {
        EXPECT_EQ(call(), QOR_ERROR_NULL_POINTER) << text;
    }
    // For these calls there is no code to compare. They have to return, and the text buffer has to
    // keep its marker when the identifier is missing.
    setIPAddressRange(nullptr);
    setIPAddressRangeEx(nullptr, 8);
    reset(nullptr, 0);
    resetCommunication(nullptr);
    getConnectionInfo("A", nullptr, 1);
    getConnectionInfo(nullptr, m_text, sizeof m_text);
    EXPECT_STREQ(m_text, "untouched");
    EXPECT_EQ(getLogFolderName(nullptr, 1), nullptr);
}

TEST_F(LifeCycle, ABufferOfSizeZeroMayBeNull) {
    sim::NetworkInstrument instrument;
    startAndOpen({&instrument});
    const std::string identifier = identifierOf(instrument);
    const char* id = identifier.c_str();
    // Size zero makes null acceptable, so each call goes on to the result that empty data gives.
    // An empty binary message is valid and is echoed, while an empty text is no valid document.
    // The order of the rows counts: Receive() fetches the answer to the SendBin() above it.
    const struct {
        std::pair<const char*, std::function<int()>> call;
        int result;
    } cases[] = {
        {CALL(SendBin(id, nullptr, 0, sim::kEcho, 1, 11)), QOR_OK},
        {CALL(Receive(id, nullptr, 0, &m_number)), QOR_OK},
        {CALL(SendReceiveBin(id, nullptr, 0, nullptr, 0, &m_number, sim::kEcho, 1, 11)), QOR_OK},
        {CALL(Send(id, nullptr, 0)), QOR_ERROR_INTERNAL_MESSAGE},
        {CALL(SendReceive(id, nullptr, 0, nullptr, 0, &m_number)), QOR_ERROR_INTERNAL_MESSAGE},
        {CALL(listAllInstruments(nullptr, 0, &m_number)), QOR_ERROR_BUFFER_TOO_SMALL},
        {CALL(getLogFiles(nullptr, 0, &m_number)), QOR_ERROR_BUFFER_TOO_SMALL},
        {CALL(sicRawCommand(0, nullptr, 0, nullptr, 0, nullptr)), QOR_ERROR_GENERIC},
        // The header's exceptions.
        {CALL(discoverCloudDeviceId("1", nullptr, 0, &m_number)), QOR_ERROR_NULL_POINTER},
    };
    for (const auto& [call, result] : cases) {
        EXPECT_EQ(call.second(), result) << call.first;
    }
    EXPECT_EQ(getLogFolderName(nullptr, 0), nullptr);
    getConnectionInfo(id, nullptr, 0);
    setIPAddressRangeEx(nullptr, 0);
    // The connection still has to work after all these calls, the failed ones included.
    EXPECT_TRUE(echoes(identifier));
}

TEST_F(LifeCycle, TheOptionsTakeHoldEvenWhileItRunsAndOnlyARealStartDropsEvents) {
    sim::NetworkInstrument first;
    sim::NetworkInstrument second({.serialNumber = "2"});
    QOR_InitOptions options{{}, /*tcpIp=*/1, /*usb=*/1, /*usbAutoInit=*/1, /*cloud=*/1};
    std::copy(first.address().begin(), first.address().end(), options.address.octets);
    // The last argument is the size of the struct as the caller knows it. Zero is invalid, and one
    // byte more than the library's own struct is out of range. Neither call starts the library, or
    // the next one could not return QOR_OK.
    EXPECT_EQ(init3(nullptr, nullptr, &options, 0), QOR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(init3(nullptr, nullptr, &options, sizeof options + 1), QOR_ERROR_OUT_OF_RANGE);

    // The size ends where `usb` begins, so only the address and `tcpIp` are taken. The other
    // options are 1 here, yet the log checked below still has to say that USB and Websocket
    // connections are disabled.
    ASSERT_EQ(init3(nullptr, nullptr, &options, offsetof(QOR_InitOptions, usb)), QOR_OK);
    const Event firstAdded = nextEvent();
    EXPECT_EQ(firstAdded, added(identifierOf(first)));

    // With nobody waiting, the cancellation stays pending and ends the next wait with
    // QOR_EVENT_NONE. It is requested before init2() and must still be there afterwards, which
    // shows that a refused start drops nothing from the queue.
    ASSERT_EQ(cancelWaitForEvent(), QOR_OK);
    std::copy(second.address().begin(), second.address().end(), options.address.octets);
    // The start is refused, but its address takes effect all the same: the second instrument is
    // found next.
    EXPECT_EQ(init2(nullptr, nullptr, options.address, {}), QOR_ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(waitForEvent(QOR_EVENT_ALL, &m_number), QOR_OK);
    EXPECT_EQ(m_number, QOR_EVENT_NONE);
    const Event secondAdded = nextEvent();
    EXPECT_EQ(secondAdded, added(identifierOf(second)));

    // This queues two removals. TCP/IP stays on although its option is 0 now.
    ASSERT_EQ(deInit(), QOR_OK);
    EXPECT_THAT(logText(),
                testing::AllOf(HasSubstr("USB connections disabled."), HasSubstr("Websocket connections disabled."),
                               HasSubstr("Already initialized.")));
    // If the two removals were still queued, the next event would be one of them. That it is an
    // addition shows that this start has emptied the queue.
    ASSERT_EQ(init2(nullptr, nullptr, options.address, {}), QOR_OK);
    EXPECT_EQ(nextEvent().type, QOR_EVENT_INSTRUMENT_ADDED);
}

TEST_F(LifeCycle, DiscoveryAddressesAreTakenFourBytesAtATime) {
    const sim::NetworkInstrument first;
    const sim::NetworkInstrument second({.serialNumber = "2"});
    std::vector<std::uint8_t> octets(first.address().begin(), first.address().end());
    octets.insert(octets.end(), second.address().begin(), second.address().end());
    // Nine bytes now: two whole addresses and one byte left over, which has to be ignored.
    octets.push_back(7);

    // Too few bytes for an address leave the list as it was.
    enableTCPIPConnections();
    lookAt({first.address()});
    setIPAddressRangeEx(octets.data(), 3);
    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    const std::string firstId = awaitInstruments(1).front();
    EXPECT_EQ(firstId, identifierOf(first));

    setIPAddressRangeEx(octets.data(), 3);
    // The three bytes before count as no address and change nothing. These nine count as 9 / 4 = 2
    // addresses, of which only the second is new, so exactly one more instrument is awaited.
    setIPAddressRangeEx(octets.data(), static_cast<std::uint32_t>(octets.size()));
    const std::string secondId = awaitInstruments(1).front();
    EXPECT_EQ(secondId, identifierOf(second));
    ASSERT_EQ(deInit(), QOR_OK);

    const std::string log = logText();
    const std::size_t none = log.find("set IP Address Range for 0 address(es)");
    EXPECT_LT(none, log.find("set IP Address Range for 2 address(es)", none));
}

TEST_F(LifeCycle, AFailedStartLeavesNothingInTheWayOfTheNext) {
    // A plain file that has the folder's name keeps init() from creating the folder. A start that
    // fails this way counts as none, so deInit() has nothing to stop.
    writeFile(applicationFolder(), "a file where the folder belongs");
    EXPECT_EQ(init(nullptr, nullptr), QOR_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(deInit(), QOR_ERROR_NOT_INITIALIZED);

    std::filesystem::remove(applicationFolder());
    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    ASSERT_EQ(deInit(), QOR_OK);
    EXPECT_THAT(logText(), testing::AllOf(HasSubstr("Application started"), testing::Not(HasSubstr("failed"))));
}

TEST_F(LifeCycle, AWaitForEventsOutlastsTheRunAndHoldsNothingUp) {
    sim::NetworkInstrument instrument;
    // This run is not told the instrument's address. Only the second run is, and finding the
    // instrument there ends the wait.
    startOnNetwork({});
    auto waiting = inBackground([this] { return waitForEvent(QOR_EVENT_INSTRUMENT_ADDED, &m_number); });
    // The log line is the sign that the other thread is inside the library, where waitForEvent()
    // is logged as waitForEventDataEx. Without this step deInit() could come first, and the wait
    // would be refused instead of outlasting the run.
    ASSERT_TRUE(eventually([] { return logText().find("API called: waitForEventDataEx") != std::string::npos; }));
    ASSERT_EQ(deInit(), QOR_OK);
    // deInit() has returned without waiting for that thread and without waking it: the wait is
    // still open 200 ms later.
    EXPECT_FALSE(returnsWithin(waiting, 200ms));

    startOnNetwork({instrument.address()});
    EXPECT_EQ(waiting.get(), QOR_OK);
    EXPECT_EQ(m_number, QOR_EVENT_INSTRUMENT_ADDED);
}

TEST_F(LifeCycle, ThreadsMayStartStopAndUseItAllAtOnce) {
    sim::NetworkInstrument instrument;
    QOR_IpAddress address{};
    std::copy(instrument.address().begin(), instrument.address().end(), address.octets);
    const std::string name = sim::toText(instrument.address());

    std::atomic<int> echoed = 0;
    // Users don't know whether the library runs at the moment, so every step may be refused. The
    // list below names the codes that are acceptable then, and an exchange that succeeds has to
    // bring back the whole echo.
    const auto use = [&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            initConnection(name.c_str());
            const Reply reply = sendReceiveBin(name, "ping");
            EXPECT_THAT(reply.result,
                        AnyOf(QOR_OK, QOR_ERROR_NOT_INITIALIZED, QOR_ERROR_PREVIOUS_MESSAGE_ACTIVE,
                              QOR_ERROR_SEND_FAILED, QOR_ERROR_UNKNOWN_DESTINATION, QOR_ERROR_CONNECTION));
            EXPECT_TRUE(reply.result != QOR_OK || reply.bytes == "ping") << reply;
            echoed += reply.result == QOR_OK ? 1 : 0;
            // The callback calls the library in turn, so stopping may meet a callback that is
            // itself inside an API call.
            startWaitForEventAsync([](std::uint32_t, const char* identifier, std::uint32_t) { isBusy(identifier); });
            std::this_thread::sleep_for(1ms);
            stopWaitForEventAsync();
        }
    };
    // std::jthread hands its own stop token to `use`. Assigning an empty array further down asks
    // both threads to stop and joins them.
    std::array users = {std::jthread(use), std::jthread(use)};

    // Makes the same call on another thread and on this one at once, and returns both results.
    // Either may win, so the results are compared without order: one call succeeds, and the other
    // learns that it came too late.
    const auto raceOf = [](auto call) {
        auto other = inBackground(call);
        const int mine = call();
        return std::vector{mine, other.get()};
    };
    for (int round = 0; round < 3; ++round) {
        const int before = echoed;
        EXPECT_THAT(raceOf([&] {
                        return init2(nullptr, nullptr, address, {1, 0, 0, 0});
                    }),
                    testing::UnorderedElementsAre(QOR_OK, QOR_ERROR_ALREADY_INITIALIZED));
        // The users have to get through in each round before the library is stopped again. If
        // `before` is 5, this waits until `echoed` is at least 9.
        EXPECT_TRUE(eventually([&] { return echoed > before + 3; }));
        EXPECT_THAT(raceOf([] { return deInit(); }), testing::UnorderedElementsAre(QOR_OK, QOR_ERROR_NOT_INITIALIZED));
    }

    // A callback that was registered just before the last deInit is still there, and only a running library drops it.
    users = {};
    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    stopWaitForEventAsync();
}

TEST_F(LifeCycle, AHostThatExitsInTheThickOfItEndsWithItsOwnCode) {
    // Each way of leaving ends the process, so each gets a child of its own with its own
    // instrument. Code 41 or 42 shows that the exit went through as the host meant it; a crash on
    // the way out would give another code.
    for (const auto& [how, code] : {std::pair("return", 41), std::pair("exit", 42)}) {
        sim::NetworkInstrument instrument;
        ChildProcess host(QOR_EXITING_HOST, sim::toText(instrument.address()));
        ASSERT_EQ(host.ask(how), "leaving");
        // The wait has a limit, so a child that hangs while it exits fails the case and doesn't
        // block it.
        EXPECT_TRUE(eventually([&] { return host.exitCode().has_value(); })) << how;
        EXPECT_EQ(host.exitCode(), code) << how;
    }
}

}  // namespace
}  // namespace host
