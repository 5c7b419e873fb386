/*
 * Runs the library against simulated instruments on a USB bus inside the process, from recognising
 * a device to opening, using, losing and sharing it. A test plugs instruments, starts the library
 * through init2() and then follows it by its events, whose order fixes the names USB0, USB1 and so
 * on. Helpers leave a caller waiting for an answer or stuck in a write, so that closing,
 * unplugging or stopping can be tried at that very moment. Where a second process is needed, a
 * child program holds an instrument with the same serial number on a bus of its own.
 */
#include <atomic>
#include <list>
#include <random>
#include <thread>

#include "simulator/usb_instrument.h"
#include "support/child_process.h"
#include "system/host.h"

namespace {

using namespace host;
using namespace std::chrono_literals;
using testing::AllOf;
using testing::AnyOf;
using testing::HasSubstr;
using testing::Not;

class UsbTest : public SystemTest {
protected:
    // The values are passed on as the usbAutoInit switch of the link options, so they must stay 0
    // and 1.
    enum class Opening : std::uint8_t { ByHost = 0, Automatic = 1 };

    void TearDown() override {
        SystemTest::TearDown();
        // The setting belongs to the simulator and not to the fixture, so a test that turned
        // notifications off would otherwise leave them off for the next one.
        sim::offerUsbNotifications(true);
    }

    // Turns TCP/IP off and USB on, and states the opening each time, because the library keeps an
    // earlier choice even after deInit().
    static void start(Opening opening = Opening::Automatic) {
        const QOR_LinkOptions links = {0, 1, static_cast<std::uint8_t>(opening), 0};
        ASSERT_EQ(init2(nullptr, nullptr, {}, links), QOR_OK);
    }

    void startWithInstrument(Opening opening = Opening::Automatic) {
        m_instrument.plug();
        start(opening);
        ASSERT_EQ(nextEvent(), added("USB0"));
    }

    // Leaves a caller waiting for an answer that the instrument has announced and never sends.
    std::future<Reply> unansweredRequest() {
        // Counting from the present number makes the wait below meet this request and not an
        // earlier one.
        const std::size_t before = m_instrument.requestCount();
        m_instrument.setFault(sim::Fault::NoAnswer);
        EXPECT_EQ(sendBin("USB0", "unanswered"), QOR_OK);
        EXPECT_TRUE(m_instrument.waitForRequests(before + 1));
        // Cleared once the request has arrived, so this one stays unanswered while later requests
        // are served as usual.
        m_instrument.setFault(sim::Fault::None);
        return inBackground([] { return receive("USB0"); });
    }

    // Leaves a caller inside a write.
    std::future<int> blockedSend() {
        m_instrument.setTakesData(false);
        auto sending = inBackground([] { return sendBin("USB0", "never taken"); });
        // Returning before the write is pending would let the test act on a caller that has not
        // reached the write yet. The instrument goes on taking no data until a test calls
        // setTakesData(true).
        EXPECT_TRUE(eventually([&] { return m_instrument.hasPendingWrite(); }));
        return sending;
    }

    sim::UsbInstrument m_instrument;
};

TEST_F(UsbTest, ListsInstrumentsFromEitherDescriptorForm) {
    const std::uint32_t family = settings::kFamiliesGroup1[0];
    sim::UsbInstrument older({.productId = static_cast<std::uint16_t>(family + 0x5000),
                              .vendorName = "Vendor",
                              .description = sim::textDescription("1.2.3", "7")});
    startWithInstrument();
    older.plug();
    ASSERT_EQ(nextEvent(), added("USB1"));

    const std::string list = instrumentList();
    const std::size_t second = list.find(R"(Name="USB1")");
    ASSERT_NE(second, std::string::npos) << list;
    // Everything before the second name belongs to USB0 and the rest to USB1, so an attribute
    // listed under the wrong instrument is noticed.
    EXPECT_THAT(list.substr(0, second),
                AllOf(HasSubstr("SerialNumber=\"" + *m_instrument.identity().serialNumber + '"'),
                      HasSubstr(R"(InternalNumber="4711" LinkType="3" FirmwareVersion="2.1.0")"),
                      HasSubstr(R"(SubfamilyType="4" CatalogNumber="6801" AppType="2")"),
                      HasSubstr(R"(InstrumentName="Simulated")")));
    EXPECT_THAT(list.substr(second), HasSubstr(R"(FirmwareVersion="1.2.3" FamilyType=")" + std::to_string(family) +
                                               R"(" SubfamilyType="7" CatalogNumber="0" AppType="-1")"));
    EXPECT_EQ(connectionInfo("USB1"), "USB1\r\n" + *older.identity().serialNumber + "\r\n");

    // The older instrument is addressed by serial number, and the counts show that the request
    // reached it alone.
    EXPECT_TRUE(echoes(*older.identity().serialNumber));
    EXPECT_EQ(older.requestCount(), 1U);
    EXPECT_EQ(m_instrument.requestCount(), 0U);
}

TEST_F(UsbTest, PassesOverDevicesThatAreNoUsableInstruments) {
    // The first two devices fail by their ids and get no index. The wrong vendor name then takes 0
    // and the missing serial number 1, which leaves 2 for the usable instrument.
    sim::UsbInstrument otherVendor({.vendorId = settings::kUsbVendorId + 1});
    sim::UsbInstrument otherProduct({.productId = static_cast<std::uint16_t>(settings::kFamiliesGroup0[0] + 0x6000)});
    sim::UsbInstrument otherName({.vendorName = std::string(settings::kUsbVendorName) + "x"});
    sim::UsbInstrument withoutSerial({.serialNumber = std::nullopt});
    for (sim::UsbInstrument* device : {&otherVendor, &otherProduct, &otherName, &withoutSerial, &m_instrument}) {
        device->plug();
    }
    start();

    // Only a device with allowed ids takes up an index.
    ASSERT_EQ(nextEvent(), added("USB2"));
    EXPECT_THAT(instrumentList(), Not(AnyOf(HasSubstr("USB0"), HasSubstr("USB1"))));
    EXPECT_FALSE(otherName.isClaimed() || withoutSerial.isClaimed());
    deInit();
    EXPECT_THAT(logText(),
                AllOf(HasSubstr("Device is not a QOR device: VendorName: " + otherName.identity().vendorName),
                      HasSubstr("Port could not be opened after 2 retries"),
                      HasSubstr("Serial number of USB port 1 could not be gathered."),
                      HasSubstr("Problems with USB port 1 initialization.")));
}

TEST_F(UsbTest, IdentifiesASuspendedInstrument) {
    m_instrument.plug();
    m_instrument.suspend();
    start();
    ASSERT_EQ(nextEvent(), added("USB0"));
    EXPECT_TRUE(echoes(*m_instrument.identity().serialNumber));
}

TEST_F(UsbTest, FindsInstrumentsWithoutNotificationsFromTheSystem) {
    // Must come before the start, so that the library runs without notifications from the
    // beginning.
    sim::offerUsbNotifications(false);
    start();
    m_instrument.plug();
    EXPECT_EQ(nextEvent(), added("USB0"));
    m_instrument.unplug();
    EXPECT_EQ(nextEvent(), removed("USB0"));
}

TEST_F(UsbTest, ServesThirtyTwoInstrumentsAndGivesAFreedIndexToTheNext) {
    std::list<sim::UsbInstrument> instruments(32);
    // Leaves the instruments closed, as the test needs just one of them open, the one with the
    // highest index.
    start(Opening::ByHost);
    int index = 0;
    for (sim::UsbInstrument& instrument : instruments) {
        instrument.plug();
        ASSERT_EQ(nextEvent(), added("USB" + std::to_string(index++)));
    }
    ASSERT_EQ(initConnection("USB31"), QOR_OK);
    EXPECT_TRUE(echoes("USB31"));

    // The 33rd instrument finds all indexes from 0 to 31 taken. The next event is the removal of
    // USB5, so it was not reported before that index came free.
    m_instrument.plug();
    std::next(instruments.begin(), 5)->unplug();
    EXPECT_EQ(nextEvent(), removed("USB5"));
    EXPECT_EQ(nextEvent(), added("USB5"));
    EXPECT_THAT(connectionInfo("USB5"), HasSubstr(*m_instrument.identity().serialNumber));
}

TEST_F(UsbTest, CarriesCommandsDataAndEvents) {
    // The bytes that a frame adds to its payload: a payload of 0x20000 - 34 makes a frame of
    // exactly 0x20000.
    constexpr std::size_t kFraming = 34;
    startWithInstrument();
    EXPECT_THAT(sendReceive("USB0", command(sim::kMeasure)).bytes, HasSubstr("<Spectrum"));

    // Around the sizes at which a frame, or its payload, is cut into several transfers.
    for (const std::size_t size : {std::size_t{1}, 0x20000 - kFraming, std::size_t{0x10000}, std::size_t{1000003}}) {
        // The last size, 1000003, is 15 times 0x10000 plus 16963, so its final piece is a partly
        // filled one.
        const std::string data = sim::pattern(size);
        EXPECT_EQ(sendReceiveBin("USB0", data, sim::kEcho, size), answered(data)) << size;
    }

    ASSERT_EQ(registerEventMessage(sim::kEventBit | 7), QOR_OK);
    // The instrument sends the bare number 7, and the host sees it with the event bit set, which
    // is also how it has to be registered.
    ASSERT_TRUE(m_instrument.sendEvent(7, sim::binary("button")));
    EXPECT_EQ(nextEvent(), (Event{QOR_EVENT_INSTRUMENT_MESSAGE, "USB0", sim::kEventBit | 7, "button"}));
}

TEST_F(UsbTest, OpensOnlyWhenAskedIfAutomaticOpeningIsOff) {
    startWithInstrument(Opening::ByHost);
    EXPECT_FALSE(m_instrument.isClaimed());
    EXPECT_EQ(sendBin("USB0", "early"), QOR_ERROR_CONNECTION);

    // A failed open keeps nothing, or the next would find the instrument in use.
    m_instrument.setClaimedElsewhere(true);
    EXPECT_EQ(initConnection("USB0"), QOR_ERROR_INTERNAL);
    m_instrument.setClaimedElsewhere(false);
    EXPECT_EQ(initConnection("USB0"), QOR_OK);
    // Opening an open connection succeeds but is not counted: the single close below frees the
    // instrument, and a second close is an error.
    EXPECT_EQ(initConnection("USB0"), QOR_OK);
    EXPECT_TRUE(echoes("USB0"));

    EXPECT_EQ(deinitConnection("USB0"), QOR_OK);
    EXPECT_FALSE(m_instrument.isClaimed());
    EXPECT_EQ(deinitConnection("USB0"), QOR_ERROR_CONNECTION);
}

TEST_F(UsbTest, APlainInitOfAProcessThatHasChosenNothingOpensEachInstrument) {
    // In this process earlier cases have chosen already, and a choice outlasts deInit().
    ChildProcess fresh(QOR_USB_HOLDER, sim::uniqueSerialNumber());
    // The child answers 1 when the instrument was already open by the time that it was reported.
    EXPECT_EQ(fresh.ask("init"), "1");
}

TEST_F(UsbTest, APlainInitOpensAsTheLastStartChoseBeforeADeInit) {
    static constexpr QOR_InitOptions kByHost = {.address = {}, .tcpIp = 0, .usb = 1, .usbAutoInit = 0, .cloud = 0};
    // Each start changes the choice that the one before made.
    const struct {
        const char* start;
        int (*choose)();
        bool opens;
    } starts[] = {
        {"init2", [] { return init2(nullptr, nullptr, {}, {.tcpIp = 0, .usb = 1, .usbAutoInit = 0, .reserved = 0}); },
         false},
        {"initEx", [] { return initEx(nullptr, nullptr, {}, 0); }, true},
        {"init3", [] { return init3(nullptr, nullptr, &kByHost, sizeof kByHost); }, false},
        {"init2", [] { return init2(nullptr, nullptr, {}, {.tcpIp = 0, .usb = 1, .usbAutoInit = 1, .reserved = 0}); },
         true},
    };
    m_instrument.plug();
    for (const auto& [start, choose, opens] : starts) {
        SCOPED_TRACE(start);
        // The chosen start is stopped without looking at its events; what counts is how the plain
        // init() after it opens the instrument.
        ASSERT_EQ(choose(), QOR_OK);
        ASSERT_EQ(deInit(), QOR_OK);
        ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
        ASSERT_EQ(nextEvent(), added("USB0"));
        EXPECT_EQ(m_instrument.isClaimed(), opens);
        ASSERT_EQ(deInit(), QOR_OK);
    }
}

TEST_F(UsbTest, ClosingEndsARequestAndItsLateAnswerDoesNotDisturbTheNextLink) {
    startWithInstrument();
    auto reply = unansweredRequest();
    ASSERT_EQ(deinitConnection("USB0"), QOR_OK);
    EXPECT_THAT(reply.get(), FailedWith(QOR_ERROR_DISCONNECTED));

    // The answer is sent while the link is closed. If its 20000 bytes reached the next link, the
    // echo below would fail.
    ASSERT_TRUE(m_instrument.sendAnswer(m_instrument.requests().back(), sim::binary(sim::pattern(20000))));
    ASSERT_EQ(initConnection("USB0"), QOR_OK);
    EXPECT_TRUE(echoes("USB0"));
}

TEST_F(UsbTest, UnpluggingEndsARequestAndRemovesTheInstrument) {
    startWithInstrument();
    auto waiting = unansweredRequest();
    m_instrument.unplug();
    const Reply reply = waiting.get();
    EXPECT_THAT(reply, FailedWith(QOR_ERROR_DISCONNECTED));
    // The bytes of a failed reply hold a message that names the device.
    EXPECT_THAT(reply.bytes, HasSubstr("Device USB0 has been disconnected"));
    EXPECT_EQ(nextEvent(), removed("USB0"));
    EXPECT_THAT(instrumentList(), Not(HasSubstr("USB0")));
    EXPECT_EQ(sendBin("USB0", "gone"), QOR_ERROR_UNKNOWN_DESTINATION);

    // In the middle of the answer, and in the middle of the request.
    m_instrument.plug();
    ASSERT_EQ(nextEvent(), added("USB0"));
    // This fault takes the instrument off the bus as well, hence the removal event and the new
    // plug() below.
    m_instrument.setFault(sim::Fault::HangUpMidFrame);
    EXPECT_THAT(sendReceiveBin("USB0", "cut short"), FailedWith(QOR_ERROR_DISCONNECTED));
    EXPECT_EQ(nextEvent(), removed("USB0"));

    m_instrument.plug();
    ASSERT_EQ(nextEvent(), added("USB0"));
    auto sending = blockedSend();
    m_instrument.unplug();
    EXPECT_EQ(sending.get(), QOR_ERROR_SEND_FAILED);
    EXPECT_EQ(nextEvent(), removed("USB0"));
}

TEST_F(UsbTest, NoticesAnInstrumentThatIsBackAtOnce) {
    startWithInstrument();
    // Plugging in an instrument that is still on the bus stands for a removal and a return with no
    // gap between. The library must report both, in this order.
    m_instrument.plug();
    EXPECT_EQ(nextEvent(), removed("USB0"));
    EXPECT_EQ(nextEvent(), added("USB0"));
    EXPECT_TRUE(echoes("USB0"));
}

TEST_F(UsbTest, ALinkThatIsReopenedAtOnceStaysOpen) {
    startWithInstrument();
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(deinitConnection("USB0"), QOR_OK);
        ASSERT_EQ(initConnection("USB0"), QOR_OK);
        // The second close follows the opening directly, with no request between them, so it meets
        // a link that has only just been set up.
        ASSERT_EQ(deinitConnection("USB0"), QOR_OK);
        ASSERT_EQ(initConnection("USB0"), QOR_OK);
        ASSERT_TRUE(echoes("USB0"));

        // Here the reader closes the link of its own accord, while the host is already opening it.
        auto reply = unansweredRequest();
        m_instrument.stall();
        ASSERT_THAT(reply.get(), FailedWith(QOR_ERROR_DISCONNECTED));
        ASSERT_EQ(initConnection("USB0"), QOR_OK);
        ASSERT_TRUE(echoes("USB0"));
    }
}

TEST_F(UsbTest, AnySequenceOfOpeningClosingAndUnpluggingEnds) {
    startWithInstrument(Opening::ByHost);
    std::atomic<bool> done = false;
    // Of eight steps, 0 closes, 1 opens and the other six send a request, with pauses of 0 to 2
    // ms. The seeds make the two threads take different sequences.
    const auto hostThread = [&](unsigned seed) {
        for (std::minstd_rand random(seed); !done; std::this_thread::sleep_for(random() % 3 * 1ms)) {
            const std::string request = std::to_string(random());
            if (const auto step = random() % 8; step == 0) {
                EXPECT_THAT(deinitConnection("USB0"),
                            AnyOf(QOR_OK, QOR_ERROR_UNKNOWN_DESTINATION, QOR_ERROR_CONNECTION));
            } else if (step == 1) {
                EXPECT_THAT(initConnection("USB0"), AnyOf(QOR_OK, QOR_ERROR_UNKNOWN_DESTINATION, QOR_ERROR_INTERNAL,
                                                          QOR_ERROR_NOT_OPERATIONAL));
            } else if (const Reply reply = sendReceiveBin("USB0", request); reply.result == QOR_OK) {
                // A result of QOR_OK does not yet mean an echo: the reply may also tell of the
                // disconnection. Requests that end with another result are not examined, as the
                // connection may be closed or gone at any time.
                EXPECT_THAT(reply, AnyOf(answered(request), FailedWith(QOR_ERROR_DISCONNECTED)));
            }
        }
    };
    auto first = inBackground([&] { hostThread(1); });
    auto second = inBackground([&] { hostThread(2); });
    std::minstd_rand random;
    for (int round = 0; round < 25; ++round) {
        // Pauses below 250 ms keep the 25 rounds under about 6.3 s. Rounds 0, 3, 6 and so on stall
        // the instrument, and the others replace it on the bus.
        std::this_thread::sleep_for(random() % 250 * 1ms);
        if (round % 3 == 0) {
            m_instrument.stall();
        } else {
            m_instrument.plug();
        }
    }
    done = true;
    // Both threads have to come to an end here; a call that hung in the library would hold the
    // test up.
    first.get();
    second.get();

    m_instrument.unplug();
    sim::UsbInstrument last;
    last.plug();
    // Addressed by serial number, since after all the replacements its index is not certain.
    const std::string& serialNumber = *last.identity().serialNumber;
    // Notifications that lag behind the bus may replace the connection once more.
    EXPECT_TRUE(eventually([&] { return initConnection(serialNumber.c_str()) == QOR_OK && echoes(serialNumber); }));
}

TEST_F(UsbTest, StoppingEndsAWriteAndFreesTheInstrument) {
    startWithInstrument();
    auto sending = blockedSend();
    const Stopwatch stopwatch;
    ASSERT_EQ(deInit(), QOR_OK);
    EXPECT_LT(stopwatch.elapsed(), 8s) << "the write ran into its time-out";
    EXPECT_EQ(sending.get(), QOR_ERROR_SEND_FAILED);
    EXPECT_FALSE(m_instrument.isClaimed());

    // Without this the echo in the second run would get stuck in a write again. The instrument has
    // stayed on the bus, so it is found without a new plug().
    m_instrument.setTakesData(true);
    start();
    ASSERT_EQ(nextEvent(), added("USB0"));
    EXPECT_TRUE(echoes("USB0"));
}

TEST_F(UsbTest, OneProcessAtATimeHasTheInstrumentUntilItClosesOrDies) {
    const std::string& serialNumber = *m_instrument.identity().serialNumber;
    ChildProcess other(QOR_USB_HOLDER, serialNumber);
    // Any first line but "init" makes the child start with opening left to the host, after which
    // it carries out that line and prints the result code, 0 for success.
    ASSERT_EQ(other.ask("open"), "0");
    m_instrument.plug();
    // The child has a simulated bus of its own, so its claim has to be repeated on this one by
    // hand.
    m_instrument.setClaimedElsewhere(true);
    start(Opening::ByHost);
    ASSERT_EQ(nextEvent(), added("USB0"));
    // A claim on the bus alone gives QOR_ERROR_INTERNAL, as the test of opening on request shows.
    // This other code tells that the library noticed the holder before it tried to claim.
    EXPECT_EQ(initConnection("USB0"), QOR_ERROR_ALREADY_IN_USE);

    ASSERT_EQ(other.ask("close"), "0");
    m_instrument.setClaimedElsewhere(false);
    EXPECT_EQ(initConnection("USB0"), QOR_OK);
    EXPECT_EQ(other.ask("open"), "43");
    EXPECT_EQ(deinitConnection("USB0"), QOR_OK);

    ASSERT_EQ(other.ask("open"), "0");
    // This time the bus is not marked as claimed, so the refusal rests on the hold of the other
    // process alone.
    EXPECT_EQ(initConnection("USB0"), QOR_ERROR_ALREADY_IN_USE);
    // The child has no chance to close the connection, so its hold must end with the process.
    other.kill();
    // Windows may close the handles of a killed process a moment after it has announced its end.
    EXPECT_TRUE(eventually([] { return initConnection("USB0") == QOR_OK; }));
    EXPECT_TRUE(echoes("USB0"));
    deInit();
    EXPECT_THAT(logText(), HasSubstr("[USB0] " + serialNumber + " already in use (error 258)"));
}

TEST_F(UsbTest, AnInstrumentThatAnotherProcessHoldsIsUnknownUntilItIsPluggedInAgain) {
    const std::string& serialNumber = *m_instrument.identity().serialNumber;
    ChildProcess other(QOR_USB_HOLDER, serialNumber);
    ASSERT_EQ(other.ask("open"), "0");
    m_instrument.plug();
    m_instrument.setClaimedElsewhere(true);
    sim::UsbInstrument free;
    free.plug();
    start(Opening::Automatic);

    // Instruments are served in the order in which they were plugged in, so the held one would be reported first.
    ASSERT_EQ(nextEvent(), added("USB1"));
    EXPECT_TRUE(free.isClaimed());
    EXPECT_THAT(instrumentList(), AllOf(HasSubstr(*free.identity().serialNumber), Not(HasSubstr(serialNumber))));
    // The held instrument has used up index 0 but is known neither by that name nor by its serial
    // number, so the error is not the one for an instrument in use.
    EXPECT_EQ(initConnection("USB0"), QOR_ERROR_UNKNOWN_DESTINATION);
    EXPECT_EQ(initConnection(serialNumber.c_str()), QOR_ERROR_UNKNOWN_DESTINATION);

    // Nothing tries again when the other process lets go; the removal bounds the wait for an event that would say so.
    ASSERT_EQ(other.ask("close"), "0");
    m_instrument.setClaimedElsewhere(false);
    free.unplug();
    ASSERT_EQ(nextEvent(), removed("USB1"));
    EXPECT_THAT(instrumentList(), Not(HasSubstr(serialNumber)));
    EXPECT_EQ(initConnection("USB0"), QOR_ERROR_UNKNOWN_DESTINATION);

    // Plugging it in again is what brings a new attempt, and it gets index 0 once more.
    m_instrument.plug();
    EXPECT_EQ(nextEvent(), added("USB0"));
    EXPECT_TRUE(m_instrument.isClaimed());
    EXPECT_TRUE(echoes(serialNumber));
}

TEST_F(UsbTest, ASerialNumberWithSeparatorsLocksThatInstrumentAlone) {
    const std::string unique = sim::uniqueSerialNumber();
    sim::UsbInstrument slashes({.serialNumber = unique + "/../\\"});
    // Differs from the first in "%2F" for one slash. The two would share a lock if slashes were
    // replaced by "%2F" and percent signs left as they are.
    sim::UsbInstrument lookalike({.serialNumber = unique + "%2F../\\"});
    sim::UsbInstrument twin({.serialNumber = slashes.identity().serialNumber});
    for (sim::UsbInstrument* instrument : {&slashes, &lookalike, &twin}) {
        instrument->plug();
    }
    // With automatic opening the twin could not be opened and would not be reported, so the host
    // opens them one by one.
    start(Opening::ByHost);
    for (const char* identifier : {"USB0", "USB1", "USB2"}) {
        ASSERT_EQ(nextEvent(), added(identifier));
    }
    EXPECT_EQ(initConnection("USB0"), QOR_OK);
    EXPECT_EQ(initConnection("USB1"), QOR_OK);
    // The twin has the same serial number as USB0 and so meets its lock, although it is another
    // device on the bus.
    EXPECT_EQ(initConnection("USB2"), QOR_ERROR_ALREADY_IN_USE);
}

}  // namespace
