/*
 * Drives the sic calls against one simulated USB instrument: a command in bytes becomes an XML
 * request by the rules in SicConverter.xml, and the answer comes back as raw bytes or as formatted
 * text. The fixture writes the rules before it calls sicOpen(), then awaits the instrument as
 * USB0, which handle 0 addresses. Unless a test sets another handler, the instrument returns the
 * data of the request, so the expected output can be built from the input. call() folds result,
 * stored length and buffer into one Reply for comparison.
 */
#include <array>
#include <vector>

#include "simulator/usb_instrument.h"
#include "support/scratch.h"
#include "system/host.h"

namespace {

using namespace host;
using namespace std::string_literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;

// One value in three forms: its name in the request, its raw bytes, and the text that stands for
// it both in the request and in formatted output.
struct Field {
    std::string name;
    std::string bytes;  // low byte first
    std::string text;
};

// The numeric fields of the example's two echo commands.
const std::vector<Field> kNumbers = {
    {"UInt8", "\xC8", "200"},
    {"Int8", "\xFE", "-2"},
    {"UInt16", "\x34\xF2", "62004"},
    {"Int16", "\x34\xF2", "-3532"},
    {"UInt32", "\x78\x56\x34\x12", "305419896"},
    {"Int32", "\x60\x79\xFE\xFF", "-100000"},
    {"Float", "\0\0\xC0\x3F"s, "1.50000000e+00"},
    {"Double", "\0\0\0\0\0\0\x02\xC0"s, "-2.25000000e+00"},
};
// Kept apart from the numbers because its '<' cannot stand unescaped in an XML attribute, so the
// search for the literal text in the request would not find it.
const Field kText = {"Pchar", "a<b\0"s, "a<b"};

const std::string kReadValues = "\x1BR";
// Larger than any buffer size used here, so it cannot be mistaken for the length of an answer that
// fits.
constexpr std::uint32_t kUntouched = 0xAAAAAAAA;

const std::uint8_t* dataOf(std::string_view bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

std::string reversed(const std::string& bytes) {
    return {bytes.rbegin(), bytes.rend()};
}

// A NUL and a tab end each formatted value. Reversed as a whole, "abc" therefore becomes tab, NUL,
// "cba".
std::string formatted(const std::string& text) {
    return text + "\0\t"s;
}

// In place of an answer, the bytes say when its length was not stored or stands for a failure.
template <class Export, class... Status>
Reply call(Export function, std::string_view command, std::uint32_t size = 1000, Status... status) {
    std::string answer(size, '\0');
    std::uint32_t length = kUntouched;
    const int result = function(0, dataOf(command), static_cast<std::uint32_t>(command.size()),
                                reinterpret_cast<std::uint8_t*>(answer.data()), size, &length, status...);
    // The untouched mark must be tested first, since it also exceeds the size and would otherwise
    // read as "failed".
    return {result, length == kUntouched ? "untouched" : length > size ? "failed" : answer.substr(0, length)};
}

// Also demands that the call left the length alone, which tells a refusal from a failure reported
// through the length.
Reply refused(int result) {
    return {result, "untouched"};
}

int sendOnly(std::string_view command, std::int16_t handle = 0) {
    return sicSendCommand(handle, dataOf(command), static_cast<std::uint32_t>(command.size()), 0);
}

// Returns everything from <Data> up to the last </Command>. Without a <Data>, start is npos and
// not below end, so the result is empty.
sim::Payload echoData(const sim::Frame& request) {
    const std::string& document = request.payload.bytes;
    const std::size_t start = document.find("<Data>");
    const std::size_t end = document.rfind("</Command>");
    return sim::commandResult(request, start < end ? document.substr(start, end - start) : "");
}

class SicTest : public SystemTest {
protected:
    void SetUp() override {
        writeRules(readFile(QOR_EXAMPLE_RULES));
        m_instrument.setHandler(echoData);
        m_instrument.plug();
        open();
    }

    // deInit() alone keeps the rules loaded; sicdeInit() drops them, so that the next test's
    // sicOpen() reads its own file.
    void TearDown() override { sicdeInit(); }

    static void writeRules(std::string_view rules) { writeFile(applicationFolder() / "SicConverter.xml", rules); }

    static void open() {
        std::int32_t handle = -1;
        enableUsbConnections();
        ASSERT_EQ(sicOpen(0, 0, &handle, nullptr, nullptr), QOR_OK);
        ASSERT_EQ(handle, 0);
        ASSERT_EQ(nextEvent(), added("USB0"));
    }

    // The handler holds a copy of the content, because it runs after this function has returned.
    void answerWith(const std::string& content) {
        m_instrument.setHandler([content](const sim::Frame& request) { return sim::commandResult(request, content); });
    }

    std::string lastRequest() const { return m_instrument.requests().back().payload.bytes; }

    sim::UsbInstrument m_instrument;
};

TEST_F(SicTest, EveryCallCarriesEveryFieldTypeInBothByteOrders) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "high byte first" : "low byte first");
        std::vector<Field> fields = kNumbers;
        if (!bigEndian) {
            fields.push_back(kText);
        }
        std::string raw;
        std::string text;
        for (const Field& field : fields) {
            raw += bigEndian ? reversed(field.bytes) : field.bytes;
            text += bigEndian ? reversed(formatted(field.text)) : formatted(field.text);
        }
        const std::string command = (bigEndian ? "EB" : "EL") + raw;

        EXPECT_EQ(call(sicRawCommand, command), answered(raw));
        EXPECT_EQ(call(sicFmtCommand, command), answered(text));
        // The nines show that the call writes all six bytes, the zeros included.
        std::array<std::uint8_t, 6> status = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(call(sicFmtCommandH, command, 1000, status.data()), answered(text));
        EXPECT_THAT(status, ElementsAre(0, 0, 0, 0, 0, 1));

        ASSERT_EQ(sendOnly(command), QOR_OK);
        EXPECT_THAT(receive("USB0").bytes, HasSubstr(bigEndian ? R"(Id="302")" : R"(Id="301")"));
        for (const Field& field : kNumbers) {
            EXPECT_THAT(lastRequest(), HasSubstr("Name=\"" + field.name + "\" Value=\"" + field.text + '"'));
        }
    }
    // Two byte orders with four requests each: raw, formatted, formatted with status, and the
    // plain send.
    EXPECT_EQ(m_instrument.requestCount(), 8U);
    EXPECT_EQ(m_instrument.damagedFrames(), 0U);
}

TEST_F(SicTest, ParametersGoOutAndTypedValuesComeBack) {
    // The bytes 2C 01 are read low byte first, 0x012C = 300, and 41 20 00 00 high byte first,
    // 0x41200000 = 10.0 as a float.
    EXPECT_EQ(call(sicRawCommand, "S\x2C\x01\x41\x20\0\0Ada\0"s), answered(""));
    EXPECT_THAT(lastRequest(), AllOf(HasSubstr(R"(Value="300")"), HasSubstr(R"(Value="1.00000000e+01")"),
                                     HasSubstr(R"(Value="Ada")")));

    answerWith(R"(<Data><DataValueCollection Name="Fields"><Int32 Name="Status" Value="5"/>)"
               R"(<FloatCollection Name="Values"><Float Value="1.5"/><Float Value="-2"/></FloatCollection>)"
               R"(</DataValueCollection></Data>)");
    // Low byte first, 5 0 is the status, 00 00 C0 3F is 1.5 and 00 00 00 C0 is -2. The 13 bytes
    // just fit a buffer of 13; with 12 the exchange still succeeds, but the length stands for a
    // failure.
    const std::string raw = "\4\5\0\7\0\0\xC0\x3F\7\0\0\0\xC0"s;
    EXPECT_EQ(call(sicRawCommand, kReadValues, raw.size()), answered(raw));
    EXPECT_EQ(call(sicRawCommand, kReadValues, raw.size() - 1), answered("failed"));
    EXPECT_EQ(call(sicFmtCommand, kReadValues),
              answered(formatted("5") + formatted("1.50000000e+00") + formatted("-2.00000000e+00")));
}

TEST_F(SicTest, TheRulesLastFromSicOpenToSicdeInit) {
    writeRules(R"(<?xml version="1.0" encoding="utf-8"?><SicToQor3Converter><Command Id="5">)"
               R"(<Conversion Number="1">x54</Conversion><Data><String Name="Text" Value="abc">)"
               R"(<Conversion Type="Pchar" ConvFormat="BigEndian"/></String></Data></Command></SicToQor3Converter>)");
    deInit();
    EXPECT_EQ(call(sicRawCommand, kReadValues), refused(QOR_ERROR_NOT_INITIALIZED));
    open();
    // The file already has a rule for "T" (x54), but the rules loaded by the first sicOpen() have
    // outlasted deInit() and do not know it.
    EXPECT_EQ(sendOnly("T"), QOR_ERROR_GENERIC);
    EXPECT_EQ(sendOnly(kReadValues, -1), QOR_ERROR_UNKNOWN_DESTINATION);

    sicdeInit();
    // With the rules dropped, even a command that they knew is refused, and the count shows that
    // nothing was sent.
    EXPECT_EQ(sendOnly(kReadValues), QOR_ERROR_GENERIC);
    EXPECT_EQ(m_instrument.requestCount(), 0U);
    open();
    EXPECT_EQ(sendOnly(kReadValues), QOR_ERROR_GENERIC);
    // The constant "abc" of the rule goes out and is echoed. With its NUL it is reversed to NUL,
    // "cba".
    EXPECT_EQ(call(sicRawCommand, "T"), answered("\0cba"s));
    EXPECT_EQ(call(sicFmtCommand, "T"), answered("\t\0cba"s));
}

TEST_F(SicTest, AFailedExchangeIsTheResultButAnInstrumentsOwnErrorIsNot) {
    answerWith(R"(<Error Code="510">The lamp took too long</Error>)");
    EXPECT_EQ(call(sicRawCommand, kReadValues), answered("failed"));

    answerWith("<Data><String Name=\"Long\">" + std::string(5000, 'x') + "</String></Data>");
    // Unlike a converted result that does not fit, this too long answer makes the call itself fail
    // and leaves the length untouched.
    EXPECT_EQ(call(sicRawCommand, kReadValues), refused(QOR_ERROR_BUFFER_TOO_SMALL));

    // Reopening spares the pause that follows an error.
    for (const auto& [fault, result] : {std::pair(sim::Fault::BadCrc, QOR_ERROR_WRONG_CRC),
                                        {sim::Fault::NoAnswer, QOR_ERROR_ANSWER_TIMEOUT},
                                        {sim::Fault::HangUpMidFrame, QOR_ERROR_DISCONNECTED}}) {
        ASSERT_EQ(deinitConnection("USB0"), QOR_OK);
        ASSERT_EQ(initConnection("USB0"), QOR_OK);
        m_instrument.setFault(fault);
        // A short time brings the time-out on quickly; for the other faults a long one keeps it
        // from hiding the error under test.
        m_instrument.setAnnouncedTime(fault == sim::Fault::NoAnswer ? std::chrono::milliseconds(50) : kPatience);
        EXPECT_EQ(call(sicFmtCommand, kReadValues), refused(result));
    }
}

TEST_F(SicTest, CallsFromSeveralThreadsGetTheirOwnAnswers) {
    std::string numbers;
    for (const Field& field : kNumbers) {
        numbers += field.bytes;
    }
    std::vector<std::future<void>> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.push_back(inBackground([=] {
            for (int round = 0; round < 20; ++round) {
                // The number differs for each call, from 0 to 19 for the first caller and from 300
                // to 319 for the last, so an answer handed to the wrong thread would not match.
                const std::string fields = numbers + std::to_string(100 * caller + round) + '\0';
                EXPECT_EQ(call(sicRawCommand, "EL" + fields), answered(fields));
            }
        }));
    }
}

TEST_F(SicTest, SicdeInitEndsACallThatWaits) {
    m_instrument.setFault(sim::Fault::NoAnswer);
    auto waiting = inBackground([] { return call(sicRawCommand, kReadValues); });
    ASSERT_TRUE(m_instrument.waitForRequests(1));
    EXPECT_EQ(sicdeInit(), QOR_OK);
    // The request has arrived, but its write may not have returned yet.
    EXPECT_THAT(waiting.get(), testing::AnyOf(refused(QOR_ERROR_NOT_INITIALIZED), refused(QOR_ERROR_SEND_FAILED)));
}

}  // namespace
