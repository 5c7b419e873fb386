// The exports on a connection whose link the test controls. tests/system has them on real links.

#include <gmock/gmock.h>

#include <future>
#include <stdexcept>

#include "api/event_queue.h"
#include "api/export_frame.h"
#include "connections/fake_connection.h"
#include "connections/qor_rt_sys.h"
#include "connections/tcp/ip_ports.h"
#include "qor/communication.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/scratch.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;

bool g_socketsFail = false;

// The linker puts the second in the place of platform::startSockets(), and calls that by the first name.
extern "C" bool __real__ZN8platform12startSocketsEv();
extern "C" bool __wrap__ZN8platform12startSocketsEv() {
    return !g_socketsFail && __real__ZN8platform12startSocketsEv();
}

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

class Exports : public testing::Test {
protected:
    void SetUp() override {
        disableUsbConnections();
        ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
        m_log.emplace();
    }

    void TearDown() override { deInit(); }

    // Opened, and left for deInit to delete.
    static FakeConnection& connect(const char* identifier, T_InstrumentInfo info = {}) {
        CUniversalConnections& registry = *g_rtSys->getUniversalConnections();
        FakeConnection& connection = *new FakeConnection(registry, identifier, {"SN"});
        connection.SetDevice("SN", std::move(info));
        EXPECT_TRUE(registry.Attach(connection));
        EXPECT_EQ(initConnection(identifier), QOR_OK);
        return connection;
    }

    std::optional<LogCapture> m_log;
    std::uint8_t m_answer[1000] = {};
    std::uint32_t m_length = 0;
};

TEST_F(Exports, ACommandIsRoutedByItsAttributesAndSentAsItIs) {
    const sim::Instrument& instrument = connect("A").instrument;
    const struct {
        const char* root;
        std::uint32_t source;
        std::uint32_t destination;
    } commands[] = {
        {R"(<Command Id="7"/>)", 1, 11},
        {R"(<Command Id="7" SourceId="0" DestinationId="0"/>)", 1, 11},
        {R"(<Command Id="7" SourceId="4" DestinationId="9"/>)", 4, 9},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.root);
        const std::string xml = std::string(kDeclaration) + command.root;
        const std::string unterminated = xml + "beyond the length";
        ASSERT_EQ(SendReceive("A", unterminated.data(), xml.size(), m_answer, sizeof m_answer, &m_length), QOR_OK);
        const sim::Frame sent = instrument.requests().back();
        EXPECT_EQ(std::tuple(sent.command, sent.source, sent.destination, sent.kind, sent.payload.bytes),
                  std::tuple(7U, command.source, command.destination, 0U, xml));
    }
    EXPECT_FALSE(m_log->contains("beyond the length"));

    const std::pair<std::string, int> refused[] = {
        {R"(<Command Id="7"/>)", QOR_ERROR_INTERNAL_MESSAGE},
        {std::string(kDeclaration) + R"(<CommandResult Id="7"/>)", QOR_ERROR_INTERNAL_MESSAGE},
        {std::string(kDeclaration) + R"(<Command Id="7">)", QOR_ERROR_INTERNAL_MESSAGE},
        {std::string(kDeclaration) + R"(<Comm$nd Id="7"/>)", QOR_ERROR_INVALID_CHARACTER},
        {"", QOR_ERROR_INTERNAL_MESSAGE},
    };
    for (const auto& [xml, result] : refused) {
        EXPECT_EQ(Send("A", xml.c_str(), xml.size()), result) << xml;
    }
    EXPECT_EQ(m_log->count("Extraction of header information failed"), std::size(refused));
    EXPECT_EQ(instrument.requestCount(), std::size(commands));
}

TEST_F(Exports, RawBytesGoOutWithTheIdsAsGiven) {
    const sim::Instrument& instrument = connect("A").instrument;
    const std::uint8_t bytes[] = {1, 0, 2};
    ASSERT_EQ(SendReceiveBin("A", bytes, 3, m_answer, sizeof m_answer, &m_length, 15, 4, 9), QOR_OK);
    const sim::Frame sent = instrument.requests().back();
    EXPECT_EQ(std::tuple(sent.command, sent.source, sent.destination, m_length), std::tuple(15U, 4U, 9U, 3U));

    ASSERT_EQ(SendBin("A", nullptr, 0, 14, 1, 11), QOR_OK);
    EXPECT_EQ(Receive("A", nullptr, 0, &m_length), QOR_OK);
    EXPECT_EQ(m_length, 0U);
    EXPECT_EQ(SendBin("A", bytes, 3, 15, 1, 0), QOR_ERROR_UNKNOWN_DESTINATION);
    EXPECT_EQ(SendBin("A", bytes, 3, 15, 0, 11), QOR_ERROR_SEND_FAILED);
    EXPECT_EQ(instrument.requestCount(), 2U);
    EXPECT_THAT(m_log->text(), AllOf(HasSubstr("[A] SendReceiveBin Command Id = 15 - Data Sent"),
                                     HasSubstr("API called: SendBin"), HasSubstr("[A] SendBin - Data Sent")));
}

TEST_F(Exports, TheInstrumentListAndTheIdentifiersRespectTheHostsBuffer) {
    const std::string empty = R"(<?xml version="1.0" encoding="utf-8" ?><Instruments />)";
    std::string list(2000, '?');
    ASSERT_EQ(listAllInstruments(list.data(), list.size(), &m_length), QOR_OK);
    EXPECT_EQ(list.substr(0, m_length + 1), empty + '\0');

    connect("A", {"2.4", "-17", 3, 2, 6800, kNoAppType, "10.0.0.5", true, "Bench & co"});
    connect("B");
    list.assign(2000, '?');
    ASSERT_EQ(listAllInstruments(list.data(), list.size(), &m_length), QOR_OK);
    EXPECT_EQ(list.find('\0'), m_length);
    list.resize(m_length);
    for (const char* attribute :
         {R"(Identifier="A")", R"(SerialNumber="SN")", R"(FirmwareVersion="2.4")", R"(InternalNumber="-17")",
          R"(LinkType="4")", R"( FamilyType="3")", R"(SubfamilyType="2")", R"(CatalogNumber="6800")",
          R"(IPAddress="10.0.0.5")", R"(UseTLS="1")", R"(InstrumentName="Bench &amp; co")"}) {
        EXPECT_LT(list.find(attribute), list.find(R"(Identifier="B")")) << attribute << " in " << list;
    }
    EXPECT_THAT(list, testing::Not(HasSubstr("255")));

    std::string buffer(list.size() + 1, '?');
    EXPECT_EQ(listAllInstruments(buffer.data(), list.size(), &m_length), QOR_OK);
    EXPECT_EQ(buffer, list + '?');
    EXPECT_EQ(listAllInstruments(buffer.data(), list.size() - 1, &m_length), QOR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_THAT(buffer.substr(0, m_length), HasSubstr("Requested buffer: " + std::to_string(list.size())));
    EXPECT_EQ(listAllInstruments(buffer.data(), 10, &m_length), QOR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(m_length, QOR_NOTHING_FITS);

    buffer = "??????";
    getConnectionInfo("A", buffer.data(), 0);
    EXPECT_EQ(buffer, "??????");
    getConnectionInfo("A", buffer.data(), 5);
    EXPECT_EQ(buffer, std::string_view("A\r\nS\0?", 6));
}

TEST_F(Exports, AnEventThatDoesNotFitStaysFirstAndOneOutsideTheMaskIsConsumed) {
    sim::Instrument& instrument = connect("LONG_NAME").instrument;
    ASSERT_EQ(registerEventMessage(sim::kEventBit | 5), QOR_OK);
    EventQueue->send({EventInstrumentAdded, 0, "A"});
    instrument.sendEvent(6, sim::binary("not registered"));
    instrument.sendEvent(5, sim::binary("payload"));
    const std::string document = std::string(kDeclaration) + "<A/>";
    instrument.sendEvent(5, sim::xml(document));
    ASSERT_EQ(unregisterEventMessage(sim::kEventBit | 5), QOR_OK);

    std::uint32_t type = 0;
    std::uint32_t parameter = 0;
    std::string name(11, '?');
    const auto wait = [&](std::uint32_t nameSize, std::uint32_t dataSize) {
        return waitForEventDataEx(QOR_EVENT_INSTRUMENT_MESSAGE, &type, name.data(), nameSize, &parameter, m_answer,
                                  dataSize, &m_length);
    };
    EXPECT_EQ(wait(9, 100), QOR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(name, "LONG_NAME??");
    EXPECT_EQ(wait(10, 3), QOR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(asText({m_answer, m_length}), std::string_view("pay\0\0\0\0", 7));
    EXPECT_EQ(wait(10, 7), QOR_OK);
    EXPECT_EQ(std::tuple(type, parameter, asText({m_answer, m_length})), std::tuple(4U, sim::kEventBit | 5, "payload"));
    EXPECT_STREQ(name.c_str(), "LONG_NAME");
    EXPECT_EQ(wait(10, 100), QOR_OK);
    EXPECT_EQ(asText({m_answer, m_length}), document);
    EXPECT_TRUE(m_log->contains("Event 4 of Identifier LONG_NAME with parameter 5 received"));

    ASSERT_EQ(cancelWaitForEvent(), QOR_OK);
    EXPECT_EQ(wait(0, 0), QOR_OK);
    EXPECT_EQ(std::tuple(type, parameter, m_length), std::tuple(0U, 0U, 0U));
    EXPECT_EQ(waitForEvent(8, &type), QOR_ERROR_UNKNOWN_FUNCTIONALITY);
}

TEST_F(Exports, DeInitEndsEveryBlockedCallBeforeItDeletesAnything) {
    for (const char* identifier : {"Receive", "Size", "SendReceive"}) {
        connect(identifier).instrument.setFault(sim::Fault::Silence);
    }
    FakeConnection& writing = connect("Write");
    FakeConnection& opening = connect("Open");
    writing.link = opening.link = FakeConnection::Link::Stuck;
    ASSERT_EQ(SendBin("Receive", nullptr, 0, sim::kEcho, 1, 11), QOR_OK);
    ASSERT_EQ(SendBin("Size", nullptr, 0, sim::kEcho, 1, 11), QOR_OK);

    const auto call = [](auto body) { return std::async(std::launch::async, body); };
    std::pair<std::future<int>, int> calls[] = {
        {call([this] { return Receive("Receive", nullptr, 0, &m_length); }), QOR_ERROR_NOT_INITIALIZED},
        {call([this] { return ReceiveBufferSize("Size", &m_length); }), QOR_ERROR_NOT_INITIALIZED},
        {call([this] { return SendReceiveBin("SendReceive", nullptr, 0, nullptr, 0, &m_length, sim::kEcho, 1, 11); }),
         QOR_ERROR_NOT_INITIALIZED},
        {call([] { return SendBin("Write", nullptr, 0, sim::kEcho, 1, 11); }), QOR_ERROR_SEND_FAILED},
        {call([] { return initConnection("Open"); }), QOR_ERROR_CONNECTION},
    };
    EXPECT_TRUE(m_log->waitFor("API called: Receive", 2) && m_log->waitFor("[SendReceive] Message with 0 bytes sent"));
    EXPECT_TRUE(eventually([&] { return writing.isStuck && opening.isStuck; }));

    // Like a request to the cloud service, this one blocks outside any connection.
    std::future<int> stopped;
    {
        const CRunningCall running;
        stopped = call([] { return deInit(); });
        EXPECT_TRUE(eventually([] { return g_rtSys->getStopToken().stop_requested(); }));
        for (auto& [result, expected] : calls) {
            EXPECT_EQ(result.get(), expected);
        }
        EXPECT_EQ(isBusy("Open"), QOR_ERROR_NOT_INITIALIZED);
        EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        EXPECT_NE(g_rtSys->findFileSystem(), nullptr);
    }
    EXPECT_EQ(stopped.get(), QOR_OK);

    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    EXPECT_FALSE(g_rtSys->getStopToken().stop_requested());
}

TEST_F(Exports, AnExceptionBecomesAResult) {
    const auto resultOfThrowing = [](auto thrown) {
        return runExport("test", E_Needs::Subsystems, {}, [&] { throw thrown; });
    };
    EXPECT_EQ(resultOfThrowing(std::bad_alloc()), QOR_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(resultOfThrowing(std::runtime_error("why")), QOR_ERROR_INTERNAL);
    EXPECT_EQ(resultOfThrowing(7), QOR_ERROR_INTERNAL);
    EXPECT_TRUE(m_log->contains("Unexpected exception: why"));
}

TEST(RuntimeSystem, APortManagerThatDoesNotStartEndsInitAndLeavesNothingBehind) {
    std::filesystem::remove_all(applicationFolder());
    disableUsbConnections();
    enableTCPIPConnections();
    g_socketsFail = true;
    EXPECT_EQ(init(nullptr, nullptr), QOR_ERROR_NOT_INITIALIZED);
    g_socketsFail = false;
    EXPECT_TRUE(g_rtSys->getPortManagers().empty() && !g_rtSys->findElm() && !g_rtSys->findFileSystem());

    // The log tells why although its task never ran, and the next link was not reached.
    EXPECT_THAT(readFile(applicationFolder() / "log" / "Log.txt"),
                AllOf(HasSubstr("Initialization of TCP/IP clients failed!"),
                      HasSubstr("Communication could not started successfully "),
                      testing::Not(HasSubstr("USB connections disabled."))));

    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    EXPECT_THAT(g_rtSys->getPortManagers(), testing::ElementsAre(g_rtSys->getTcpIpPorts()));
    EXPECT_EQ(deInit(), QOR_OK);
}

TEST(RuntimeSystem, AGetterWaitsForTheStartAndAStopEmptiesEverySlot) {
    CQorRtSys& system = *g_rtSys;
    system.disableUsb();
    auto registry = std::async(std::launch::async, [&] { return system.getUniversalConnections(); });
    EXPECT_EQ(registry.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    ASSERT_TRUE(system.start(allInstrumentFilters()));
    EXPECT_EQ(registry.get(), system.getUniversalConnections());

    system.stop();
    EXPECT_TRUE(!system.findElm() && !system.findFileSystem() && !system.findUniversalConnection());
    EXPECT_EQ(system.getLogFolder(), getApplicationFolder() + "log\\");
}

}  // namespace
