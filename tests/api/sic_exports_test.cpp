// The SIC calls on a connection whose link the test controls. tests/system has them on the simulated USB bus.

#include <gmock/gmock.h>

#include <vector>

#include "connections/fake_connection.h"
#include "connections/qor_rt_sys.h"
#include "qor/communication.h"
#include "support/log_capture.h"
#include "support/scratch.h"

namespace {

using namespace std::string_literals;

constexpr std::int16_t kHandle = -1;
constexpr std::uint32_t kUnwritten = 77;
const std::string kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

// "A" and one byte, which is also the answer.
const std::string kRules = kDeclaration + R"(<SicToQor3Converter><Command Id="7"><Conversion Number="1">65</Conversion>
    <Data><Int32 Name="v" Value="0"><Conversion Type="UInt8" Data="Output"/></Int32></Data>
    </Command></SicToQor3Converter>)";

struct Outcome {
    int result;
    std::uint32_t length = kUnwritten;
    std::string answer{};

    bool operator==(const Outcome&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
        return out << outcome.result << ", " << outcome.length << ", " << outcome.answer;
    }
};

Outcome call(decltype(&sicRawCommand) function, std::string_view command, std::uint32_t size = 20) {
    std::vector<std::uint8_t> answer(size);
    Outcome outcome{};
    outcome.result = function(kHandle, asBytes(command).data(), command.size(), answer.data(), size, &outcome.length);
    outcome.answer = asText(answer).substr(0, outcome.length <= size ? outcome.length : 0);
    return outcome;
}

sim::Payload echoData(const sim::Frame& request) {
    const std::string& text = request.payload.bytes;
    const std::size_t data = text.find("<Data>");
    return sim::commandResult(request, text.substr(data, text.find("</Command>") - data));
}

class SicExports : public testing::Test {
protected:
    void SetUp() override {
        disableUsbConnections();
        writeFile(m_rulesFile, kRules);
    }

    void TearDown() override { EXPECT_EQ(sicdeInit(), QOR_OK); }

    static void open() {
        std::int32_t handle = 0;
        EXPECT_EQ(sicOpen(kHandle, 0, &handle, nullptr, nullptr), QOR_OK);
        EXPECT_EQ(handle, kHandle);
    }

    // Left for deInit to delete.
    static sim::Instrument& connect() {
        open();
        CUniversalConnections& registry = *g_rtSys->getUniversalConnections();
        FakeConnection& connection = *new FakeConnection(registry, "USB-1");
        connection.instrument.setHandler(echoData);
        EXPECT_TRUE(registry.Attach(connection));
        EXPECT_EQ(initConnection("USB-1"), QOR_OK);
        return connection.instrument;
    }

    const std::filesystem::path m_rulesFile = applicationFolder() / "SicConverter.xml";
};

TEST_F(SicExports, MissingRulesFileCountsAsLoaded) {
    std::filesystem::remove(m_rulesFile);
    open();
    writeFile(m_rulesFile, kRules);
    const LogCapture log;
    open();
    EXPECT_EQ(call(sicRawCommand, "A1"), Outcome{-1});
    EXPECT_TRUE(log.contains("Sic Command List is empty!"));
}

TEST_F(SicExports, AnswerIsTranslatedAndLogged) {
    const sim::Instrument& instrument = connect();
    const LogCapture log;
    EXPECT_EQ(call(sicRawCommand, "A\xC8"), (Outcome{0, 1, "\xC8"}));
    EXPECT_EQ(call(sicFmtCommand, "A\x05"), (Outcome{0, 3, "5\0\t"s}));
    EXPECT_EQ(call(sicFmtCommand, "A\x05", 2), (Outcome{0, 0xFFFFFFFF}));
    EXPECT_EQ(call(sicFmtCommand, "B"), Outcome{-1});
    EXPECT_EQ(instrument.requestCount(), 3U);

    EXPECT_TRUE(log.contains("sicRawCommand Send: 65;200;, SicHandle: -1"));
    EXPECT_TRUE(log.contains("sicFmtCommand Receive: 53;0;9;, SicHandle: -1"));
    EXPECT_EQ(log.count("sicFmtCommand Receive: , SicHandle: -1"), 2U);
    EXPECT_TRUE(log.contains("Sic Command could not be found!"));
    EXPECT_FALSE(log.contains("API called: sic"));
    EXPECT_TRUE(log.contains("Message with " + std::to_string(instrument.requests()[0].payload.bytes.size() + 1)));
}

TEST_F(SicExports, InstrumentsOwnErrorsAreAnswers) {
    sim::Instrument& instrument = connect();
    const std::pair<const char*, std::uint32_t> cases[] = {
        {R"(<CommandResult Id="7"><Error Code="510"/></CommandResult>)", 0xFFFFFFFF},
        {R"(<CommandResult Id="3"><Error Code="531"/></CommandResult>)", 0},
        {R"(<Int32 Value="1"/>)", kUnwritten},
    };
    for (const auto& [root, length] : cases) {
        instrument.setHandler([document = kDeclaration + root](const sim::Frame&) { return sim::xml(document); });
        EXPECT_EQ(call(sicRawCommand, "A1"), (Outcome{0, length})) << root;
    }
}

TEST_F(SicExports, OnlyTheAnswerMayBeNull) {
    const auto* command = asBytes("A1").data();
    std::uint8_t status[] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(sicOpen(kHandle, 0, nullptr, nullptr, nullptr), 53);
    EXPECT_EQ(sicSendCommand(kHandle, nullptr, 2, 0), 53);
    EXPECT_EQ(sicFmtCommandH(kHandle, command, 2, nullptr, 0, nullptr, nullptr), 53);
    EXPECT_EQ(sicFmtCommandH(kHandle, nullptr, 2, nullptr, 0, nullptr, status), 53);
    EXPECT_THAT(status, testing::ElementsAre(0, 0, 0, 0, 0, 1, 9));

    sim::Instrument& instrument = connect();
    std::uint32_t length = kUnwritten;
    EXPECT_EQ(sicRawCommand(kHandle, command, 2, nullptr, 10, &length), QOR_OK);
    EXPECT_EQ(sicRawCommand(kHandle, command, 2, status, sizeof status, nullptr), QOR_OK);

    // Without room for an answer, none is waited for.
    instrument.setFault(sim::Fault::Silence);
    EXPECT_EQ(sicRawCommand(kHandle, command, 2, status, 0, &length), QOR_OK);
    EXPECT_EQ(length, kUnwritten);
}

}  // namespace
