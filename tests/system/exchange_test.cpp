#include <array>
#include <atomic>
#include <thread>

#include "system/network.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

using Exchange = ConnectedTest;

constexpr std::uint32_t kEvent = sim::kEventBit | 7;

TEST_F(Exchange, AnXmlCommandGoesOutAsItIsAndItsAnswerComesBack) {
    const std::string longCommand = command(sim::kMeasure, "<Description>" + std::string(5000, 'd') + "</Description>");
    EXPECT_THAT(sendReceive(m_id, longCommand).bytes,
                testing::AllOf(HasSubstr("<Spectrum "), testing::EndsWith("</CommandResult>")));
    const std::string routed =
        R"(<?xml version="1.0" encoding="UTF-8"?><Command Id="7" SourceId="2" DestinationId="30"/>)";
    const Reply reply = sendReceive(m_id, routed);

    const std::vector<sim::Frame> requests = m_instrument.requests();
    ASSERT_EQ(requests.size(), 2U);
    const auto describe = [](const sim::Frame& frame) {
        return std::tuple(frame.identifier, frame.kind, frame.source, frame.destination, frame.command,
                          frame.payload.isXml, frame.payload.bytes);
    };
    EXPECT_THAT(describe(requests[0]),
                testing::FieldsAre(sim::kFrameIdentifier, 0U, 1U, 11U, sim::kMeasure, true, longCommand));
    EXPECT_THAT(describe(requests[1]), testing::FieldsAre(sim::kFrameIdentifier, 0U, 2U, 30U, 7U, true, routed));
    EXPECT_EQ(reply, answered(sim::commandResult(requests[1]).bytes));

    // The log shows the document, and not the CRC that arrived with it.
    ASSERT_EQ(deInit(), QOR_OK);
    EXPECT_THAT(logText(), HasSubstr(" bytes: " + reply.bytes + "\r\n"));
}

// A command whose parameter list is its data too is written with the list twice. Inside another command's list that
// is sound; nested ever deeper, the written form would double at each level.
TEST_F(Exchange, ACommandMayHoldCommandsThatHoldTheirParametersTwiceButNotWithoutEnd) {
    const std::string nested = command(1,
                                       "<Parameters><Command Id='2'><Parameters><Bool Value='true'/></Parameters>"
                                       "<Data><Parameters/></Data></Command></Parameters>");
    EXPECT_EQ(send("unknown", nested), QOR_ERROR_UNKNOWN_DESTINATION);
    EXPECT_EQ(sendReceive(m_id, nested).result, QOR_OK);
    EXPECT_EQ(m_instrument.requests().back().payload.bytes, nested);

    std::string doubling;
    for (int level = 0; level < 40; ++level) {
        doubling = "<Command><Parameters>" + doubling + "</Parameters><Data><Parameters/></Data></Command>";
    }
    EXPECT_EQ(send(m_id, command(3, doubling)), QOR_ERROR_INTERNAL_MESSAGE);
    EXPECT_EQ(m_instrument.requestCount(), 1U);
}

TEST_F(Exchange, BytesOfAnyLengthTravelUnchanged) {
    m_instrument.setAnnouncedTime(2min);  // a sanitizer makes the checksum slow
    for (const std::size_t size : {0, 1, 4096 - 68, 4096, 65536 + 1, 3 << 20}) {
        const std::string bytes = sim::pattern(size);
        EXPECT_EQ(sendReceiveBin(m_id, bytes, sim::kEcho, size), answered(bytes));
    }
}

TEST_F(Exchange, AnAnswerWaitsUntilItsBufferIsLargeEnough) {
    m_instrument.setFault(sim::Fault::NoAnswer);
    ASSERT_EQ(send(m_id, command(9)), QOR_OK);
    std::uint32_t size = 0;
    std::future<int> sizing = inBackground([&] { return ReceiveBufferSize(m_id.c_str(), &size); });
    ASSERT_TRUE(m_instrument.waitForRequests(1));
    EXPECT_FALSE(returnsWithin(sizing, 100ms));

    const sim::Frame request = m_instrument.requests().back();
    const sim::Payload answer = sim::commandResult(request, std::string(1000, ' '));
    m_instrument.awaitIdle();
    ASSERT_TRUE(m_instrument.sendAnswer(request, answer));
    ASSERT_EQ(sizing.get(), QOR_OK);
    EXPECT_EQ(size, answer.bytes.size());

    const Reply tooSmall = receive(m_id, size - 1);
    EXPECT_EQ(tooSmall.result, QOR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(tooSmall.error(), QOR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(receive(m_id, size), answered(answer.bytes));
    EXPECT_EQ(receive(m_id).result, QOR_ERROR_UNKNOWN_DESTINATION);

    m_instrument.setFault(sim::Fault::None);
    EXPECT_EQ(sendReceiveBin(m_id, sim::littleEndian32(100), sim::kDownload, 16),
              (Reply{QOR_ERROR_BUFFER_TOO_SMALL, sim::littleEndian32(533) + sim::littleEndian32(100)}));
    EXPECT_EQ(receive(m_id), answered(sim::pattern(100)));
}

TEST_F(Exchange, EventsAndStrayFramesPassWithoutDisturbingTheWait) {
    ASSERT_EQ(registerEventMessage(kEvent), QOR_OK);
    const std::string document = sim::commandResult({.command = 7}).bytes;
    m_instrument.setHandler([&](const sim::Frame& request) {
        m_instrument.sendEvent(kEvent + 1, sim::binary("not registered"));
        m_instrument.sendEvent(kEvent, sim::xml(document));
        m_instrument.sendBytes(sim::encode({.command = 5, .payload = sim::binary("stray")}));
        m_instrument.sendEvent(kEvent, sim::binary(sim::pattern(300)));
        return request.payload;
    });

    EXPECT_TRUE(echoes(m_id));
    EXPECT_EQ(nextEvent(), (Event{QOR_EVENT_INSTRUMENT_MESSAGE, m_id, kEvent, document}));
    EXPECT_EQ(nextEvent(), (Event{QOR_EVENT_INSTRUMENT_MESSAGE, m_id, kEvent, sim::pattern(300)}));
}

TEST_F(Exchange, ATimeoutMessageThatIsDeliveredIsEmpty) {
    ASSERT_EQ(registerEventMessage(kEvent), QOR_OK);
    const auto deliverTimeoutMessages = [&] {
        m_instrument.setFault(sim::Fault::NoAnswer);
        const std::size_t requests = m_instrument.requestCount();
        ASSERT_EQ(sendBin(m_id, "request"), QOR_OK);
        ASSERT_TRUE(m_instrument.waitForRequests(requests + 1));
        m_instrument.awaitIdle();
        for (const std::uint32_t id : {kEvent, sim::kEcho}) {
            m_instrument.sendBytes(sim::encode({.kind = sim::kTimeoutMessageKind, .timeoutMs = 30000, .command = id}));
        }
        EXPECT_EQ(receive(m_id), answered(""));
        EXPECT_EQ(nextEvent(), (Event{QOR_EVENT_INSTRUMENT_MESSAGE, m_id, kEvent, ""}));
        m_instrument.setFault(sim::Fault::None);
    };

    deliverTimeoutMessages();  // before any payload has been received
    EXPECT_THAT(sendReceive(m_id, command(sim::kMeasure)).bytes, HasSubstr("<Spectrum "));
    deliverTimeoutMessages();
}

TEST_F(Exchange, TheInstrumentHasTenSecondsToAnnounceAndThenAsLongAsItSays) {
    sim::NetworkInstrument slow;
    slow.setFault(sim::Fault::NoAnswer);
    slow.setAnnouncedTime(10min);
    lookAt({m_instrument.address(), slow.address()});
    const std::string slowId = awaitInstruments(1).front();
    ASSERT_EQ(initConnection(slowId.c_str()), QOR_OK);
    ASSERT_EQ(sendBin(slowId, "take your time"), QOR_OK);

    m_instrument.setFault(sim::Fault::Silence);
    const Stopwatch watch;
    EXPECT_THAT(sendReceiveBin(m_id, "anybody there?"), FailedWith(QOR_ERROR_ANSWER_TIMEOUT));
    EXPECT_GE(watch.elapsed(), 10s);

    ASSERT_TRUE(slow.sendAnswer(slow.requests().at(0), sim::binary("done")));
    EXPECT_EQ(receive(slowId), answered("done"));
}

TEST_F(Exchange, ARequestMayFollowATimeOutAtOnce) {
    m_instrument.setAnnouncedTime(1ms);
    m_instrument.setFault(sim::Fault::NoAnswer);
    for (int i = 0; i < 200; ++i) {
        ASSERT_THAT(sendReceiveBin(m_id, "again"), FailedWith(QOR_ERROR_ANSWER_TIMEOUT)) << "request " << i;
    }
    m_instrument.setAnnouncedTime(kPatience);
    m_instrument.setFault(sim::Fault::None);
    EXPECT_TRUE(echoes(m_id));
}

TEST_F(Exchange, ATimeOutMayStrikeWhileTheAnswerIsBeingRead) {
    // The document has no end, so the reader is inside its parser most of the time.
    std::string elements;
    while (elements.size() < (16 << 10)) {
        elements += R"(<Float Value="1"/>)";
    }
    const std::string start =
        sim::encode({.command = sim::kEcho, .payload = sim::xml(R"(<?xml version="1.0" encoding="UTF-8"?><A>)")});
    m_instrument.setAnnouncedTime(5ms);
    m_instrument.setHandler([&](const sim::Frame&) {
        m_instrument.sendBytes(std::string_view(start).substr(0, start.size() - 2));
        while (m_instrument.sendBytes(elements)) {
        }
        return sim::Payload{};
    });

    for (int i = 0; i < 20; ++i) {
        // What follows the time-out is taken for a header, and its error may overtake the caller.
        EXPECT_THAT(sendReceiveBin(m_id, "endless"),
                    testing::AnyOf(FailedWith(QOR_ERROR_ANSWER_TIMEOUT), FailedWith(QOR_ERROR_WRONG_IDENTIFIER)));
        ASSERT_EQ(deinitConnection(m_id.c_str()), QOR_OK);
        ASSERT_EQ(initConnection(m_id.c_str()), QOR_OK);
    }
    m_instrument.setHandler({});
    m_instrument.setAnnouncedTime(kPatience);
    EXPECT_TRUE(echoes(m_id));
}

TEST_F(Exchange, ThreadsThatShareAConnectionGetTheirOwnAnswerOrNone) {
    std::atomic<int> answers = 0;
    const Stopwatch watch;
    const auto ask = [&](char name) {
        for (int i = 0; answers < 500 && watch.elapsed() < 5s; ++i) {
            const std::string request = name + std::to_string(i);
            const Reply reply = sendReceiveBin(m_id, request, sim::kEcho, 1024);
            if (reply.result == QOR_OK) {
                ASSERT_EQ(reply.bytes, request);
                ++answers;
            } else {
                ASSERT_THAT(reply.result,
                            testing::AnyOf(QOR_ERROR_PREVIOUS_MESSAGE_ACTIVE, QOR_ERROR_UNKNOWN_DESTINATION));
                std::this_thread::yield();
            }
        }
    };
    {
        const std::array<std::jthread, 3> threads = {std::jthread(ask, 'a'), std::jthread(ask, 'b'),
                                                     std::jthread(ask, 'c')};
    }
    EXPECT_GT(answers, 0);
}

TEST_F(Exchange, APayloadThatCannotBeHeldIsAnErrorOfTheExchange) {
    if (sizeof(void*) > sizeof(std::uint32_t)) {
        GTEST_SKIP() << "Only a 32-bit process is sure to have no room for two gigabytes.";
    }
    m_instrument.setHandler([&](const sim::Frame& request) {
        const std::string frame = sim::encode({.command = request.command});
        m_instrument.sendBytes(frame.substr(0, 28) + sim::littleEndian32(0x7FFFFFFF) + "first bytes");
        return sim::Payload{};
    });
    EXPECT_THAT(sendReceiveBin(m_id, "everything"), FailedWith(QOR_ERROR_CONVERTER_STATUS));
}

struct Misbehaviour {
    const char* name;
    sim::Fault fault;
    int error;
    const char* document = nullptr;  // to answer with
};

void PrintTo(const Misbehaviour& misbehaviour, std::ostream* out) {
    *out << misbehaviour.name;
}

class BadAnswer : public ConnectedTest, public testing::WithParamInterface<Misbehaviour> {};

TEST_P(BadAnswer, IsReportedAndTheReceiverRecoversAfterItsPause) {
    const Misbehaviour& misbehaviour = GetParam();
    m_instrument.setFault(misbehaviour.fault);
    if (misbehaviour.document != nullptr) {
        m_instrument.setHandler([&](const sim::Frame&) { return sim::xml(misbehaviour.document); });
    }
    const Stopwatch watch;
    EXPECT_THAT(sendReceive(m_id, command(sim::kMeasure)), FailedWith(misbehaviour.error));

    // Events are discarded during the pause, so the first that gets through marks its end.
    ASSERT_EQ(registerEventMessage(kEvent), QOR_OK);
    ASSERT_TRUE(eventually(
        [&] { return m_instrument.sendEvent(kEvent, {}) && nextEvent(QOR_EVENT_ALL, 100ms).type != QOR_EVENT_NONE; }));
    EXPECT_GE(watch.elapsed(), 3s);
    m_instrument.setFault(sim::Fault::None);
    m_instrument.setHandler({});
    EXPECT_TRUE(echoes(m_id));
}

INSTANTIATE_TEST_SUITE_P(, BadAnswer,
                         testing::Values(Misbehaviour{"Garbage", sim::Fault::Garbage, QOR_ERROR_WRONG_IDENTIFIER},
                                         Misbehaviour{"BadCrc", sim::Fault::BadCrc, QOR_ERROR_WRONG_CRC},
                                         Misbehaviour{"NoAnnouncement", sim::Fault::NoAnnouncement,
                                                      QOR_ERROR_TIMEOUT_MESSAGE_MISSING},
                                         Misbehaviour{"BadXml", sim::Fault::None, QOR_ERROR_INVALID_CHARACTER,
                                                      R"(<?xml version="1.0" encoding="UTF-8"?><Command*Result/>)"}),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace host
