/*
 * Drives the registry of connections through a FakeConnection with a simulated instrument behind
 * it. Requests go in through Send or SendReceive under an identifier, and the answer is held until
 * a read with a large enough buffer takes it. pendingExchange() parks a caller in that wait on
 * another thread, and the tests then end the wait by an answer, a refused request, a lost link or
 * a deletion. The last tests let several threads compete for a connection, or let connections
 * vanish under a caller.
 */
#include "connections/universal_connections.h"

#include <gmock/gmock.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "connections/fake_connection.h"
#include "connections/host_buffer.h"
#include "protocol/universal_connection.h"
#include "runtime/log/elm.h"
#include "runtime/rt_sys.h"
#include "support/background.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using testing::AllOf;
using testing::AnyOf;
using testing::HasSubstr;

// The outcome of one call. The buffer keeps its full size, so a test can also check the bytes
// behind the reported length.
struct Reply {
    E_Error result;
    std::uint32_t length;
    std::string buffer;

    // Folds result and text into one string, so that a single comparison covers both. Errors that
    // the connection reports as an answer come with E_Error::Ok and are therefore returned as
    // text.
    std::string answer() const { return result == E_Error::Ok ? buffer.substr(0, length) : "failed"; }
};

// With the default command the instrument sends the payload back, so a test can tell by the text
// whose answer it got.
CLockedPtr<InternalMessage> request(std::string_view payload, std::uint32_t commandId = sim::kEcho) {
    return newInternalMessage({.SourceId = sim::kHostId,
                               .DestinationId = sim::kInstrumentId,
                               .CommandId = commandId,
                               .Identifier = kFrameIdentifier,
                               .NoAnswer = false,
                               .Segment = std::make_unique<CPersistentDataSegment>(asBytes(payload))});
}

// Fills the buffer with '?' before the call, so that bytes left alone can be told from bytes set
// to zero.
template <class Call>
Reply intoBuffer(std::size_t size, Call call) {
    Reply reply{E_Error::Ok, 0, std::string(size, '?')};
    reply.result = call(MutableByteSpan(reinterpret_cast<std::uint8_t*>(reply.buffer.data()), size), reply.length);
    return reply;
}

class Registry : public testing::Test {
protected:
    void SetUp() override {
        // g_pRtSys is shared by the whole process, so each test puts its own CUniversalConnection
        // there before it attaches anything.
        g_pRtSys->setUniversalConnection(std::make_unique<CUniversalConnection>());
        // Attaching comes first, because InitConnection finds a connection by its identifier and
        // refuses an unknown one.
        ASSERT_TRUE(m_registry.Attach(*m_fake));
        ASSERT_EQ(m_registry.InitConnection("A"), E_Error::Ok);
    }

    Reply receive(std::size_t size = 1000) {
        return intoBuffer(size, [&](auto buffer, auto& length) { return m_registry.Receive("A", buffer, length); });
    }

    Reply exchange(std::string_view payload, std::size_t size = 1000, std::string_view identifier = "A") {
        return intoBuffer(size, [&](auto buffer, auto& length) {
            return m_registry.SendReceive(identifier, request(payload), buffer, length);
        });
    }

    // An exchange that has been written and waits for its answer.
    std::future<Reply> pendingExchange() {
        m_fake->instrument.setFault(sim::Fault::Silence);
        // Taken before the request goes out, as earlier requests of the same test are counted too.
        const std::size_t before = m_fake->instrument.requestCount();
        auto reply = inBackground([this] { return exchange("waiting"); });
        EXPECT_TRUE(m_fake->instrument.waitForRequests(before + 1));
        // The instrument may see the request while the caller still holds the connection for
        // writing. Only when it is no longer busy does a second Send meet a waiting exchange;
        // before that it would be turned away for another reason, as in the test with the stuck
        // write.
        EXPECT_TRUE(eventually([this] { return !m_registry.IsBusy("A"); }));
        return reply;
    }

    // Answers the newest request, so at least one must have reached the instrument. The frame of
    // kTimeoutMessageKind goes first and must not end the wait: the caller still gets the payload.
    void answerAtLast(std::string payload) {
        m_fake->instrument.sendBytes(sim::encode({.kind = sim::kTimeoutMessageKind, .command = sim::kEcho}));
        m_fake->instrument.sendAnswer(m_fake->instrument.requests().back(), sim::binary(std::move(payload)));
    }

    LogCapture m_log;
    CUniversalConnections m_registry;
    // Declared after the registry and so destroyed before it. A connection that is deleted leaves
    // its registry, which must still exist then.
    std::unique_ptr<FakeConnection> m_fake{new FakeConnection(m_registry, "A", {"4711", "10.0.0.5"})};
};

TEST_F(Registry, KnowsAConnectionByExactlyItsIdentifiers) {
    EXPECT_EQ(exchange("by address", 100, "10.0.0.5").answer(), "by address");
    EXPECT_EQ(m_registry.GetConnectionInfo("4711"), "A\r\n4711\r\n10.0.0.5\r\n");
    EXPECT_FALSE(m_registry.IsBusy("4711"));
    // Identifiers are compared whole and by case: neither the start of "4711" nor "A" with a space
    // behind it is a match.
    for (const char* unknown : {"a", "471", "A ", ""}) {
        EXPECT_EQ(exchange("x", 100, unknown).result, E_Error::UnknownDestination) << unknown;
        EXPECT_EQ(m_registry.InitConnection(unknown), E_Error::UnknownDestination);
        EXPECT_EQ(m_registry.DeinitConnection(unknown), E_Error::UnknownDestination);
        EXPECT_EQ(m_registry.GetConnectionInfo(unknown), "");
        // What is not there counts as busy, so false from IsBusy also says that the connection
        // exists.
        EXPECT_TRUE(m_registry.IsBusy(unknown));
    }
    EXPECT_EQ(m_registry.Send("A", nullptr), E_Error::InternalMessage);
    EXPECT_EQ(m_registry.Send("A", newInternalMessage({.SourceId = 1})), E_Error::UnknownDestination);
    // Neither the null message nor the one without a destination was written; the 1 is the
    // exchange by address.
    EXPECT_EQ(m_fake->instrument.requestCount(), 1U);
}

TEST_F(Registry, ARefusedTwinTakesNothingAwayFromTheAttachedConnection) {
    auto reply = pendingExchange();
    {
        // The inner block deletes both refused connections before the checks. Neither the twin's
        // lost link nor its destructor may end the wait of the attached connection, although they
        // share the identifier A.
        FakeConnection twin(m_registry, "A");
        EXPECT_FALSE(m_registry.Attach(twin));
        twin.ReportLinkLost();
        // The identifier B is free, so it is the link type that gets this one refused.
        FakeConnection unknownLink(m_registry, "B", {}, E_LinkType::LinkUnknown);
        EXPECT_FALSE(m_registry.Attach(unknownLink));
    }
    EXPECT_TRUE(m_log.contains("Identifier A already attached to universal connection"));
    EXPECT_FALSE(m_registry.IsBusy("A"));
    answerAtLast("mine");
    EXPECT_EQ(reply.get().answer(), "mine");
}

TEST_F(Registry, DeletesTheConnectionsThatAreLeft) {
    auto other = std::make_unique<CUniversalConnections>();
    // No one here deletes this connection: the registry deletes what is still attached when it
    // goes. The log is cleared afterwards, so the line about the deleted task can only come from
    // that.
    ASSERT_TRUE(other->Attach(*new FakeConnection(*other, "B")));
    m_log.clear();
    other.reset();
    EXPECT_TRUE(m_log.contains("Task 'CallbackTimerTimeout' is deleted"));
}

TEST_F(Registry, AnAnswerIsAwaitedMeasuredAndReadOnce) {
    std::uint32_t size = 77;
    // Nothing has been sent yet, so there is no answer to wait for and both calls return at once.
    EXPECT_EQ(receive().result, E_Error::UnknownDestination);
    EXPECT_EQ(m_registry.ReceiveBufferSize("A", size), E_Error::UnknownDestination);

    // Keeps the instrument from answering by itself, so that the test decides when the wait ends.
    m_fake->instrument.setFault(sim::Fault::Silence);
    ASSERT_EQ(m_registry.Send("4711", request("x")), E_Error::Ok);
    auto measured = inBackground([&] { return m_registry.ReceiveBufferSize("A", size); });
    ASSERT_TRUE(m_fake->instrument.waitForRequests(1));
    // An event from the instrument arrives during the wait and must neither end it nor be measured
    // in place of the answer.
    m_fake->instrument.sendEvent(9, sim::binary("an event is no answer"));
    EXPECT_EQ(measured.wait_for(100ms), std::future_status::timeout);

    answerAtLast("12345");
    EXPECT_EQ(measured.get(), E_Error::Ok);
    EXPECT_EQ(size, 5U);
    // Measuring did not take the answer. The read writes its 5 bytes and leaves the last 2 of the
    // 7 alone.
    EXPECT_EQ(receive(7).buffer, "12345??");
    EXPECT_EQ(receive().result, E_Error::UnknownDestination);
    // With the answer read, its size is 0 and no error, unlike before the first request, while
    // another read is refused.
    EXPECT_EQ(m_registry.ReceiveBufferSize("A", size), E_Error::Ok);
    EXPECT_EQ(size, 0U);
}

TEST_F(Registry, ABinaryAnswerThatDoesNotFitIsKept) {
    const std::string payload = sim::pattern(100);
    // In place of an answer that does not fit, the caller gets 8 bytes: the error number 533 and
    // the needed size 100, each as a little-endian 32-bit number. The last 2 of the 10 bytes stay
    // untouched.
    const Reply described = exchange(payload, 10);
    EXPECT_EQ(described.result, E_Error::ReceiveBufferTooSmall);
    EXPECT_EQ(described.length, 8U);
    EXPECT_EQ(described.buffer, sim::littleEndian32(533) + sim::littleEndian32(100) + "??");

    // Even the 8 bytes of the description do not fit into 7, so the buffer is zeroed and the
    // length is kNothingFits. The answer survives both attempts and is read whole below.
    const Reply zeroed = receive(7);
    EXPECT_EQ(zeroed.length, kNothingFits);
    EXPECT_EQ(zeroed.buffer, std::string(7, '\0'));
    EXPECT_EQ(receive(100).answer(), payload);
}

TEST_F(Registry, AnXmlAnswerThatDoesNotFitIsKeptAndOnlyTheDocumentIsLogged) {
    // Exactly 1000 bytes: 41 up to and including <A>, then 955 times x, then 4 for the end tag.
    // The buffer of 999 below is thus one byte short.
    const std::string document = R"(<?xml version="1.0" encoding="utf-8"?><A>)" + std::string(955, 'x') + "</A>";
    m_fake->instrument.setHandler([&](const sim::Frame&) { return sim::xml(document); });

    const Reply described = exchange("", 999);
    EXPECT_EQ(described.result, E_Error::ReceiveBufferTooSmall);
    EXPECT_THAT(described.buffer.substr(0, described.length),
                AllOf(HasSubstr("<CommandResult"), HasSubstr("\"533\""), HasSubstr(R"(SourceId="1")"),
                      HasSubstr("Given buffer: 999 bytes, Requested buffer: 1000 bytes")));
    // For an XML answer the rest of the buffer is zeroed, where a binary one leaves it as it was.
    EXPECT_EQ(described.buffer.substr(described.length), std::string(999 - described.length, '\0'));

    const Reply zeroed = receive(10);
    EXPECT_EQ(zeroed.length, kNothingFits);
    EXPECT_EQ(zeroed.buffer, std::string(10, '\0'));
    EXPECT_EQ(receive(1000).answer(), document);
    // The document is the last thing logged, although two reads failed before the one that fitted.
    // The description given to the caller must not be logged as a received message.
    EXPECT_THAT(m_log.text(), testing::EndsWith("[A] Received message with 1000 bytes: " + document));
}

TEST_F(Registry, ARefusedRequestEndsTheWaitOfAnEarlierOne) {
    auto reply = pendingExchange();
    EXPECT_EQ(m_registry.Send("A", request("second")), E_Error::PreviousMessageActive);
    // The refused Send also ends the older wait, whose caller gets an error instead of waiting on
    // for an answer. Callers that share a connection must therefore be ready to try again.
    EXPECT_EQ(reply.get().result, E_Error::UnknownDestination);
    EXPECT_TRUE(m_log.contains("[A] Can't send message. Protocol is waiting for response."));

    EXPECT_EQ(m_registry.DeinitConnection("A"), E_Error::Ok);
    // A second close finds nothing open and says so, and a request on the closed connection gets
    // the same error. The count below shows that only the first request was ever written.
    EXPECT_EQ(m_registry.DeinitConnection("A"), E_Error::Connection);
    EXPECT_EQ(exchange("closed").result, E_Error::Connection);
    EXPECT_EQ(receive().result, E_Error::UnknownDestination);
    EXPECT_EQ(m_fake->instrument.requestCount(), 1U);
}

TEST_F(Registry, AMessageThatExpectsNoAnswerLeavesTheConnectionFree) {
    m_fake->instrument.setFault(sim::Fault::Silence);
    const auto message = request("x");
    message->NoAnswer = true;
    EXPECT_EQ(m_registry.Send("A", message), E_Error::Ok);
    // With an answer expected, the second Send would get PreviousMessageActive. The instrument is
    // silent, so it cannot be an answer that frees the connection.
    EXPECT_EQ(m_registry.Send("A", message), E_Error::Ok);
}

TEST_F(Registry, AnAnswerWhoseCommandIsRegisteredIsShownAndStillHandedOver) {
    struct Shown {
        std::mutex mutex;
        std::vector<std::string> frames;  // guarded by mutex
    } shown;
    // The lambda captures nothing and finds its state through the context pointer. The same pair
    // of function and context is needed to remove it again.
    const CEventMessageHandler::Function note = [](void* context, const CLockedPtr<InternalMessage>& message,
                                                   std::string_view identifier) {
        auto& self = *static_cast<Shown*>(context);
        const std::lock_guard lock(self.mutex);
        self.frames.push_back(std::to_string(InternalMessage::GetCommandId(message)) + " for " +
                              std::string(identifier));
    };
    CEventMessageHandler& dispatcher = CEventMessageHandler::GetInstance();
    ASSERT_TRUE(dispatcher.AddHandler(note, &shown));
    ASSERT_TRUE(dispatcher.AddEventId(sim::kEcho));

    EXPECT_EQ(exchange("both", 100, "4711").answer(), "both");
    // The dispatcher outlives the test while shown does not, so both registrations have to go
    // before the end.
    EXPECT_TRUE(dispatcher.RemoveEventId(sim::kEcho));
    EXPECT_TRUE(dispatcher.RemoveHandler(note, &shown));
    // The handler is told the connection's own name A, although the request was sent under its
    // other identifier 4711.
    EXPECT_THAT(shown.frames, testing::ElementsAre("200 for A"));
}

TEST_F(Registry, AFrameErrorBecomesTheAnswerAndARequestInThePauseBehindItIsRefused) {
    m_fake->instrument.setFault(sim::Fault::BadCrc);
    // The call itself succeeds: the frame error reaches the caller as a CommandResult document
    // with number 507, in the place of the answer.
    EXPECT_THAT(exchange("x").answer(), AllOf(HasSubstr("<CommandResult"), HasSubstr(R"(Id="3")"),
                                              HasSubstr(R"(SourceId="1")"), HasSubstr("\"507\"")));

    EXPECT_EQ(exchange("y").result, E_Error::PreviousMessageActive);
    EXPECT_EQ(receive().result, E_Error::UnknownDestination);
    EXPECT_EQ(m_fake->instrument.requestCount(), 1U);
}

TEST_F(Registry, ALostLinkEndsTheWaitAndIsUsableAgainOnceReopened) {
    auto reply = pendingExchange();
    m_fake->ReportLinkLost();
    EXPECT_THAT(reply.get().answer(), AllOf(HasSubstr("\"609\""), HasSubstr("Device A has been disconnected")));
    // The loss was delivered as an answer, but the connection stays unusable until InitConnection
    // opens it again.
    EXPECT_EQ(exchange("not yet closed").result, E_Error::Connection);

    // pendingExchange() had silenced the instrument, which would leave the next exchange without
    // an answer.
    m_fake->instrument.setFault(sim::Fault::None);
    ASSERT_EQ(m_registry.InitConnection("A"), E_Error::Ok);
    EXPECT_EQ(exchange("again").answer(), "again");

    // The loss is the newer answer, and takes the place of one that was not read.
    EXPECT_EQ(exchange("unread", 1).result, E_Error::ReceiveBufferTooSmall);
    m_fake->ReportLinkLost();
    EXPECT_THAT(receive().answer(), HasSubstr("\"609\""));
}

TEST_F(Registry, DeletingAConnectionTellsItsWaiter) {
    auto reply = pendingExchange();
    // The waiting thread must be woken with an answer before the connection is gone. Later calls
    // find no such identifier.
    m_fake.reset();
    EXPECT_THAT(reply.get().answer(), HasSubstr("Device A has been disconnected"));
    EXPECT_EQ(exchange("gone").result, E_Error::UnknownDestination);
}

TEST_F(Registry, AStuckWriteShutsOthersOutAndEndsWhenTheConnectionIsDeleted) {
    m_fake->link = FakeConnection::Link::Stuck;
    auto stuck = inBackground([this] { return exchange("x"); });
    // The write has to hang before the others try, or one of them could get the connection first.
    ASSERT_TRUE(eventually([this] { return m_fake->isStuck.load(); }));
    EXPECT_TRUE(m_fake->IsLocked());
    EXPECT_TRUE(m_registry.IsBusy("A"));
    // Through the registry, a connection held by a writer looks like an unknown one; asked
    // directly, the connection reports the active message.
    EXPECT_EQ(exchange("y").result, E_Error::UnknownDestination);
    EXPECT_EQ(m_fake->Send("A", request("z")).code, E_Error::PreviousMessageActive);

    // Deleting must break off the hanging write and let its caller return, here with SendFailed.
    m_fake.reset();
    EXPECT_EQ(stuck.get().result, E_Error::SendFailed);
}

TEST_F(Registry, ThreadsThatShareAConnectionNeverGetEachOthersAnswers) {
    CElm::setLevelMask(0);
    std::atomic<int> answered = 0;
    const auto compete = [&](char name) {
        for (int i = 0; answered < 300; ++i) {
            // Payloads such as a0 and b0 are unique across the threads, so an answer that went to
            // the wrong caller shows at once.
            const std::string payload = name + std::to_string(i);
            const Reply reply = exchange(payload);
            if (reply.result == E_Error::Ok) {
                EXPECT_EQ(reply.answer(), payload);
                ++answered;
            } else {
                // These are the two ways to lose: to be refused while another exchange is active,
                // or to have one's own wait ended by a refused one.
                EXPECT_THAT(reply.result, AnyOf(E_Error::PreviousMessageActive, E_Error::UnknownDestination));
                // Pauses of 0 to 300 microseconds, for example 100 for i = 5, keep the threads
                // from disturbing each other in step forever.
                std::this_thread::sleep_for(std::chrono::microseconds(i % 16 * 20));
            }
        }
    };
    {
        // The block joins the threads at its end, before the level mask is set back.
        const std::jthread threads[] = {std::jthread(compete, 'a'), std::jthread(compete, 'b'),
                                        std::jthread(compete, 'c')};
    }
    CElm::setLevelMask(kElmAllLevels);
}

TEST_F(Registry, CallersSurviveConnectionsThatComeAndGo) {
    CElm::setLevelMask(0);
    std::atomic<int> answered = 0;
    {
        const auto call = [&](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                m_registry.InitConnection("B");
                const Reply reply = exchange("ping", 1000, "B");
                // An exchange may meet a live connection, none at all, or one deleted during the
                // wait. The last gives the text with 609 and still counts as Ok below.
                EXPECT_THAT(reply.answer(), AnyOf("ping", "failed", HasSubstr("\"609\"")));
                answered += reply.result == E_Error::Ok ? 1 : 0;
            }
        };
        const std::jthread caller(call);
        for (int round = 0; round < 50; ++round) {
            FakeConnection connection(m_registry, "B");
            const int before = answered;
            ASSERT_TRUE(m_registry.Attach(connection));
            // One more reply might still stem from the connection of the round before, whose
            // deletion can also yield an Ok. The single caller has at most one such exchange under
            // way, so the second reply belongs to this connection.
            ASSERT_TRUE(eventually([&] { return answered > before + 1; }));
        }
    }
    CElm::setLevelMask(kElmAllLevels);
}

}  // namespace
