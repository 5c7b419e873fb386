/*
 * Tests the protocol engine in both directions. Receiving feeds it frames from the simulator's
 * encoder and compares the reports; Sending hands it messages and compares its writes with what
 * that encoder makes of the same content. A frame is a 32-byte header, the payload and a two-byte
 * CRC, which explains offsets such as 32 and 34. After a fault the receiver drops its input until
 * ResetReceiver() is called or a pause has passed, so the tests end many cases by asking whether
 * it listens again.
 */
#include "protocol/protocol_qor3.h"

#include "data/commands.h"
#include "protocol/engine_fixture.h"
#include "simulator/instrument.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

using Receiving = EngineFixture;

class Sending : public EngineFixture {
protected:
    static CLockedPtr<InternalMessage> withBytes(std::string_view bytes) {
        auto message = request();
        // The segment refers to the caller's bytes, as the test for raw bytes shows, so they must
        // outlive the message.
        InternalMessage::SetSegment(message, std::make_unique<CPersistentDataSegment>(asBytes(bytes)));
        return message;
    }

    static std::string expected(sim::Payload payload) {
        return sim::encode({.source = sim::kHostId,
                            .destination = sim::kInstrumentId,
                            .command = kCommand,
                            .payload = std::move(payload)});
    }
};

TEST_F(Receiving, FramesAreTheSameHoweverTheStreamIsCut) {
    const std::string document = kDeclaration + "<A x='1'><B>t&amp;</B></A>";
    // This frame is delivered in spite of its bad CRC. Its identifier has bit 0x00100000 set, the
    // one with which a frame without CRC is sent.
    const std::string unchecked = withBadCrc(withWord(frame(kEvent, sim::binary("?")), 0, 0x7FFFFFFF));
    const std::string stream = frame(kEvent, sim::binary("abc")) + frame(kEvent, sim::xml(document)) + frame(kEvent) +
                               unchecked + frame(kEvent + 1, sim::xml(kDeclaration + "<C/>"));
    const Reports reports = {delivered(kEvent, "abc"), delivered(kEvent, document), delivered(kEvent),
                             delivered(kEvent, "?"), delivered(kEvent + 1, kDeclaration + "<C/>")};
    // Runs from single bytes up to the whole stream at once, so the cuts fall inside headers,
    // payloads and CRCs, and some pieces hold the end of one frame and the start of the next.
    for (std::size_t step = 1; step <= stream.size(); ++step) {
        for (std::size_t at = 0; at < stream.size(); at += step) {
            feed(std::string_view(stream).substr(at, step));
        }
        ASSERT_EQ(takeReports(), reports) << "in pieces of " << step;
    }
}

TEST_F(Receiving, MessageCarriesTheHeaderAndTheLinkType) {
    feed(sim::encode({.identifier = sim::kFrameIdentifier | 8,
                      .kind = 5,
                      .source = 21,
                      .destination = 22,
                      .timeoutMs = 6,
                      .command = kEvent,
                      .payload = sim::xml(kDeclaration + "<A/>")}));

    EXPECT_EQ(InternalMessage::GetSourceId(lastMessage), 21U);
    EXPECT_EQ(InternalMessage::GetDestinationId(lastMessage), 22U);
    // A document travels with an open length. The segment's size is what was really read, here the
    // declaration and the four characters of the element.
    EXPECT_EQ(InternalMessage::GetDataClassification(lastMessage), 0xFFFFFFFF);
    EXPECT_EQ(InternalMessage::GetSegmentSize(lastMessage), kDeclaration.size() + 4);
    // The kind was sent as 5 but is not handed on.
    EXPECT_EQ(InternalMessage::GetMessageKind(lastMessage), 0U);
    EXPECT_EQ(lastMessage->Identifier, sim::kFrameIdentifier | 8);
    EXPECT_EQ(lastMessage->LinkType, E_LinkType::LinkTCPIP);
    EXPECT_EQ(engine.GetReceiveIds(), (CProtocolQor3::T_FrameIds{21, 22, kEvent}));

    engine.SetLinkType(E_LinkType::LinkUnknown);
    // The same frame cannot be fetched once the link type is unknown.
    EXPECT_FALSE(engine.GetMessage(newInternalMessage()));
}

TEST_F(Receiving, EachFaultIsReportedOnceAndSilencesTheReceiver) {
    const std::string good = frame(kEvent, sim::binary("abc"));
    // The first two cases have more than one fault and show the order of the checks: identifier,
    // source, destination. 0x80000000 and 0xFFFFFFFE are the ends of the refused range of lengths,
    // between the largest fixed length 0x7FFFFFFF and the open length 0xFFFFFFFF.
    const std::pair<std::string, E_Error> cases[] = {
        {sim::encode({.identifier = 0x00034246, .source = 0}), E_Error::WrongIdentifier},
        {sim::encode({.source = 0, .destination = 0}), E_Error::WrongSourceId},
        {sim::encode({.destination = 0}), E_Error::WrongDestinationId},
        {withWord(good, 7, 0x80000000), E_Error::WrongDataClassification},
        {withWord(good, 7, 0xFFFFFFFE), E_Error::WrongDataClassification},
        {withWord(good, 0, 0x80034247), E_Error::ConverterInit},
        {withBadCrc(good), E_Error::WrongCrc},
        {withBadCrc(announcement(5)), E_Error::WrongCrc},
        {frame(kEvent, sim::xml(kDeclaration + "<A>></A>")), E_Error::XmlInvalidCharacter},
        {frame(kEvent, sim::xml("<A/>")), E_Error::XmlUnknown},
    };
    for (const auto& [bytes, code] : cases) {
        // The good frame follows in the same call and must not be reported, since the fault before
        // it has silenced the receiver.
        feed(bytes + good);
        EXPECT_THAT(takeReports(), ElementsAre(failed(code)));
        engine.ResetReceiver();
        EXPECT_TRUE(isListening());
    }
    // 213574 is 0x00034246, the identifier of the first case. The dump below shows its header as
    // little-endian words: identifier, kind, source 0 and destination 1.
    EXPECT_EQ(log.count("*** Identifier: 213574"), 2U);
    EXPECT_TRUE(log.contains("*** Buffer len 32: 46420300000000000000000001000000"));
    EXPECT_TRUE(log.contains("*** header buffer len 32: 46420300"));
    EXPECT_TRUE(log.contains("Compatibility mode is not defined yet."));
}

TEST_F(Receiving, PauseAfterAnErrorDiscardsForThreeSeconds) {
    // Started before the fault, so the measured time cannot come out shorter than the pause.
    const Stopwatch watch;
    feed(withBadCrc(frame(kEvent)));
    EXPECT_THAT(takeReports(), ElementsAre(failed(E_Error::WrongCrc)));

    // Each try feeds another event, which is dropped while the pause lasts and must not prolong
    // it.
    EXPECT_TRUE(eventually([&] { return isListening(); }));
    EXPECT_GE(watch.elapsed(), 3000ms);
}

TEST_F(Receiving, ResetDropsHalfAFrame) {
    const std::string bytes = frame(kEvent, sim::xml(kDeclaration + "<A/>"));
    // The cuts fall in the header, in the document and between the two bytes of the CRC.
    for (const std::size_t length : {std::size_t{5}, std::size_t{40}, bytes.size() - 1}) {
        feed(bytes.substr(0, length));
        engine.ResetReceiver();
        EXPECT_TRUE(isListening()) << length;
    }
}

TEST_F(Receiving, TimeoutMessageThatIsDeliveredHasNoPayload) {
    // Word 7 claims 100 bytes of payload, but the next frame follows at once. A receiver that
    // believed it would swallow that frame.
    const std::string lookalike = withWord(announcement(1, kEvent), 7, 100);
    feed(lookalike + frame(kEvent, sim::binary("abc")) + lookalike);
    EXPECT_THAT(takeReports(), ElementsAre(delivered(kEvent), delivered(kEvent, "abc"), delivered(kEvent)));

    // The payload of the frame that is dropped in between must not come back.
    ASSERT_TRUE(ask());
    // Nobody has asked for command 5, so its frame is dropped. Of the two announcements for the
    // awaited command one is reported.
    feed(announcement(60000) + frame(5, sim::binary("stale")) + announcement(60000));
    EXPECT_THAT(takeReports(), ElementsAre(delivered(kCommand)));
}

TEST_F(Receiving, FrameWithoutACallbackIsDropped) {
    engine.SetReceiveCallback(nullptr, nullptr);
    feed(frame(kEvent, sim::binary("a")) + frame(kEvent, sim::binary("b")));
    EXPECT_THAT(takeReports(), IsEmpty());
    // Counting two shows that the second frame was still read after the first had been dropped.
    EXPECT_EQ(log.count("Callback function is not defined!"), 2U);
}

TEST_F(Receiving, CallbackThatThrowsLeavesTheReceiverReady) {
    onReport = [](const Report&) { throw std::bad_alloc(); };
    EXPECT_THROW(feed(frame(kEvent, sim::binary("a"))), std::bad_alloc);
    // The report was recorded before the hook threw. Left there, it would make isListening() see
    // two.
    takeReports();
    onReport = [](const Report&) {};
    EXPECT_TRUE(isListening());
}

TEST_F(Sending, RawBytesLeaveInThreeWritesWithoutACopy) {
    const std::string payload = sim::pattern(5000);
    bool inPlace = false;
    onWrite = [&](ByteSpan bytes) {
        // True once a write passes the address of the caller's own payload.
        inPlace |= bytes.data() == asBytes(payload).data();
        return true;
    };
    ASSERT_TRUE(engine.Send(withBytes(payload)));

    const std::string wire = expected(sim::binary(payload));
    // The CRC begins at 5032, behind the 32 bytes of header and 5000 of payload.
    EXPECT_THAT(takeWrites(), ElementsAre(wire.substr(0, 32), payload, wire.substr(5032)));
    EXPECT_TRUE(inPlace);
}

TEST_F(Sending, TextLeavesInChunksWithAnOpenLength) {
    // 2500 bytes with the final NUL, which is sent like the rest: two chunks of 1024 and one of
    // 452.
    const std::string text = std::string(2499, 'x') + '\0';
    const auto message = withBytes(text);
    message->DataClassification = kOpenLength;
    message->MessageKind = kXmlTextMessageKind;

    ASSERT_TRUE(engine.Send(message));
    EXPECT_THAT(takeWrites(), ElementsAre(SizeIs(32), SizeIs(1024), SizeIs(1024), SizeIs(452), SizeIs(2)));
    // Sending the same message again must work, so the first pass may not use up the segment.
    ASSERT_TRUE(engine.Send(message));
    EXPECT_EQ(takeWritten(), expected(sim::xml(text)));
}

TEST_F(Sending, DataObjectLeavesAsADocument) {
    const auto message = request();
    message->DataClassification = kOpenLength;
    message->Segment = std::make_unique<CDataCommandSegment>(makeExportable<Qor::Data::CDataCommand>(7), 0);

    ASSERT_TRUE(engine.Send(message));
    const std::string wire = takeWritten();
    // Takes away the 32 bytes of header and the two of CRC. The simulator then encodes the
    // extracted document anew, which checks the header and CRC around it.
    const std::string document = wire.substr(32, wire.size() - 34);
    EXPECT_THAT(document, testing::AllOf(testing::StartsWith("<?xml "), testing::HasSubstr(R"(<Command Id="7")")));
    EXPECT_EQ(wire, expected(sim::xml(document)));
}

TEST_F(Sending, MissingPayloadIsNoWriteAndAnEmptyOneIs) {
    const std::string wire = expected({});
    // A message without a segment and one whose segment has a null pointer both go out as header
    // and CRC alone.
    for (const auto& message : {request(), withBytes({})}) {
        ASSERT_TRUE(engine.Send(message));
        EXPECT_THAT(takeWrites(), ElementsAre(wire.substr(0, 32), wire.substr(32)));
    }
    // The empty literal has an address, unlike the empty view above, and that makes the
    // difference: it causes a write of zero bytes.
    ASSERT_TRUE(engine.Send(withBytes("")));
    EXPECT_THAT(takeWrites(), ElementsAre(wire.substr(0, 32), "", wire.substr(32)));
}

TEST_F(Sending, FrameWithoutCrcSaysSoAndEndsInZeros) {
    const auto message = withBytes("abc");
    message->CrcEnabled = false;
    ASSERT_TRUE(engine.Send(message));
    const std::string wire = takeWritten();
    EXPECT_EQ(sim::fromLittleEndian32(wire), 0x00134247U);
    // The length is given because the constructor would otherwise stop at the first NUL and leave
    // out the two zeros in place of the CRC.
    EXPECT_EQ(wire.substr(32), std::string("abc\0\0", 5));
}

TEST_F(Sending, InvalidHeaderWritesNothing) {
    // One field at a time is set to zero in an otherwise valid request.
    for (const auto field :
         {&InternalMessage::Identifier, &InternalMessage::SourceId, &InternalMessage::DestinationId}) {
        const auto message = request();
        (*message).*field = 0;
        EXPECT_FALSE(engine.Send(message));
    }
    const auto tooLong = request();
    // The segment has no object and only claims this size, which must be refused before the header
    // is written.
    tooLong->Segment = std::make_unique<CDataCommandSegment>(nullptr, 0xFFFFFFFF);
    EXPECT_FALSE(engine.Send(tooLong));
    EXPECT_FALSE(engine.Send(nullptr));
    EXPECT_THAT(takeWrites(), IsEmpty());

    engine.SetSendFunction(nullptr, nullptr);
    EXPECT_FALSE(engine.Send(request()));
    EXPECT_TRUE(log.contains("Send function is not defined."));
}

TEST_F(Sending, FrameEndsAtTheFirstFailure) {
    for (const std::size_t failing : {1U, 2U, 3U}) {
        // Fails the write with the given number, counted from 1. A new hook for each round starts
        // the count again. The failed write is recorded too, so the list has as many entries as
        // that number.
        onWrite = [failing, count = std::size_t{0}](ByteSpan) mutable { return ++count != failing; };
        EXPECT_FALSE(engine.Send(withBytes("abc")));
        EXPECT_THAT(takeWrites(), SizeIs(failing));
    }

    const auto mode2 = withBytes("abc");
    mode2->Identifier |= kIdentifierMode2Bit;
    const auto bytesAsObject = withBytes("abc");
    bytesAsObject->DataClassification = kOpenLength;
    // Both messages fail only after their header has gone out, hence one write of 32 bytes for
    // each. The hook left from the loop has counted past 3 and lets these writes succeed.
    EXPECT_FALSE(engine.Send(mode2));
    EXPECT_FALSE(engine.Send(bytesAsObject));
    EXPECT_THAT(takeWrites(), ElementsAre(SizeIs(32), SizeIs(32)));
    EXPECT_TRUE(log.contains("CompatibilityMode is not implemented yet."));
}

TEST(InternalMessageTest, EmptyHolderAndMissingSegmentReadAsDefaults) {
    for (const auto& message : {CLockedPtr<InternalMessage>(), newInternalMessage()}) {
        // The default command id is 0x7FFFFFFF and not zero, unlike the other defaults here.
        EXPECT_EQ(InternalMessage::GetCommandId(message), 0x7FFFFFFFU);
        EXPECT_EQ(InternalMessage::GetDestinationId(message), 0U);
        EXPECT_EQ(InternalMessage::GetSegmentSize(message), 0U);
        EXPECT_TRUE(InternalMessage::GetSegmentData(message).empty());
    }
}

}  // namespace
