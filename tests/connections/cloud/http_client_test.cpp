#include "connections/cloud/http_client.h"

#include <atomic>
#include <future>

#include "connections/cloud/cloud_fixture.h"
#include "simulator/instrument.h"
#include "support/stopwatch.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Identity = sim::CloudService::Identity;

constexpr char kTunnel[] = "/v0/device/D/proxy/v1/websocket";

// Wine's TLS layer may drop a connection on which it enciphers and deciphers at the same moment.
// There a message waits for the echo of the one before, while the next receive is pending.
#ifdef _WIN32
constexpr bool kMessagesMayCross = false;
#else
constexpr bool kMessagesMayCross = true;
#endif

class HttpClientTest : public CloudTest {
protected:
    HttpClientTest() { m_service.add({"D"}); }

    CHttpClient makeClient(std::chrono::milliseconds timeout = CHttpClient::kStepTimeout) {
        return {m_service.host(), true, "test", m_stop.get_token(), timeout};
    }

    CHttpClient m_client = makeClient();
    std::string m_body;
};

TEST_F(HttpClientTest, AppendsTheWholeBodyAndSendsItsHeadersAndCertificate) {
    const std::string large(40000, 'x');
    m_service.script("/large", {200, large});
    m_service.script("/empty", {200});

    m_body = "before ";
    EXPECT_EQ(m_client.get("/large", m_body, "X-Extra: a b"), E_Error::Ok);
    EXPECT_EQ(m_client.get("/empty", m_body), E_Error::Ok);
    EXPECT_EQ(m_body, "before " + large);

    const sim::CloudRequest request = m_service.requests().at(0);
    EXPECT_EQ(request.client, "Bench1");
    for (const char* line : {"Accept: text/plain\n", "X-Extra: a b\n", "User-Agent: QorCommunication\n"}) {
        EXPECT_THAT(request.headers, HasSubstr(line));
    }
}

TEST_F(HttpClientTest, MapsStatusesAndLogsThoseThatTheCallerDoesNotAskFor) {
    const std::pair<int, int> cases[] = {{400, 1601}, {401, 1602}, {403, 1603}, {404, 1604}, {408, 1605}, {414, 1606},
                                         {429, 1607}, {503, 1608}, {511, 1609}, {500, 1610}, {201, 1610}};
    for (const auto& [number, result] : cases) {
        m_service.script("/", {number, "why"});
        std::string body;
        E_HttpStatus status = E_HttpStatus::None;
        EXPECT_EQ(toInt(m_client.get("/x", body, {}, &status)), result);
        EXPECT_EQ(status, E_HttpStatus{number});
        EXPECT_EQ(body, "why");
    }
    EXPECT_FALSE(m_log.contains("returned http status"));
    EXPECT_EQ(m_client.get("/missing", m_body), E_Error::HttpNotFound);
    EXPECT_TRUE(m_log.contains("HTTP request to /missing returned http status 404"));
}

TEST_F(HttpClientTest, RefusesABadServerCertificateBeforeItSendsAnything) {
    const std::pair<Identity, E_Error> cases[] = {{Identity::Untrusted, E_Error::CertificateAuthority},
                                                  {Identity::Expired, E_Error::CertificateExpired},
                                                  {Identity::Misnamed, E_Error::Generic}};
    for (const auto& [identity, reason] : cases) {
        const E_Error result = kRefusalsTellTheirReason ? reason : E_Error::Generic;
        m_service.present(identity);
        EXPECT_EQ(m_client.get("/x", m_body), result);
        const CHttpClient::Upgrade upgrade = m_client.openWebsocket(kTunnel, "qor3");
        EXPECT_EQ(upgrade.result, result);
        EXPECT_EQ(upgrade.websocket, nullptr);
    }
    EXPECT_TRUE(m_log.contains(kRefusalsTellTheirReason ? "unmapped WinHttp error 12038." : "with error 12157."));
    EXPECT_THAT(m_service.requests(), IsEmpty());
}

TEST_F(HttpClientTest, FollowsNoRedirection) {
    m_service.script("/elsewhere", {200}, sim::kAlways);
    for (const int number : {302, 307}) {
        m_service.script("/v", {number, "https://" + m_service.host() + "/elsewhere"}, 2);
        EXPECT_EQ(m_client.get("/v", m_body, "X-Auth-DT: secret"), E_Error::HttpOtherStatus) << number;
        EXPECT_EQ(m_client.openWebsocket(kTunnel, "qor3").result, E_Error::HttpOtherStatus) << number;
    }
    EXPECT_THAT(m_service.requests("/elsewhere"), IsEmpty());
}

TEST_F(HttpClientTest, FailsOnABrokenConnectionAndRecovers) {
    m_service.script("/", {200, "half", Manner::CutBody});
    EXPECT_EQ(m_client.get("/x", m_body), E_Error::Connection);
    EXPECT_EQ(m_body, "half");
    EXPECT_TRUE(m_log.contains("Http test: Reading reponse failed with error 12030."));

    m_service.script("/gone", {.manner = Manner::HangUp}, sim::kAlways);
    EXPECT_NE(m_client.get("/gone", m_body), E_Error::Ok);
    EXPECT_TRUE(m_log.contains("Http test: Receiving response failed"));

    m_service.script("/", {200});
    EXPECT_EQ(m_client.get("/x", m_body), E_Error::Ok);
}

TEST_F(HttpClientTest, ReportsAHostThatCannotBeReached) {
    EXPECT_EQ(CHttpClient("127.0.0.1", true, "closed", {}).get("/", m_body), E_Error::Generic);
    EXPECT_TRUE(m_log.contains("Http closed: Sending request failed with error 12029."));
    EXPECT_EQ(CHttpClient("host.invalid", true, "nameless", {}).get("/", m_body), E_Error::Generic);
    EXPECT_TRUE(m_log.contains("Http nameless: Sending request failed with error 12007."));
}

TEST_F(HttpClientTest, GivesUpOnASilentServer) {
    // This one takes the connection and never begins the TLS handshake.
    const sim::Address address = sim::nextLoopbackAddress();
    const sim::Socket listener = sim::Socket::listenTcp({address, 443});
    const Stopwatch watch;
    EXPECT_EQ(CHttpClient(sim::toText(address), true, "", {}, 300ms).get("/", m_body), E_Error::ConnectionTimeout);
    EXPECT_GE(watch.elapsed(), 290ms);

    m_service.script("/", {.manner = Manner::Silence}, sim::kAlways);
    EXPECT_EQ(makeClient(1s).get("/x", m_body), E_Error::ConnectionTimeout);
    EXPECT_EQ(makeClient(1s).openWebsocket(kTunnel, "qor3").result, E_Error::ConnectionTimeout);
}

TEST_F(HttpClientTest, AStopEndsARequestAndForestallsTheNext) {
    m_service.script("/", {.manner = Manner::Silence});
    auto result = std::async(std::launch::async, [&] { return m_client.get("/x", m_body); });
    EXPECT_TRUE(waitForRequests("/x"));
    m_stop.request_stop();
    EXPECT_EQ(result.get(), E_Error::Cancelled);
    EXPECT_EQ(m_client.get("/x", m_body), E_Error::Cancelled);
    EXPECT_EQ(m_service.requests().size(), 1U);
}

TEST_F(HttpClientTest, WithoutItsCertificateAGetIsNotSentButAnUpgradeIs) {
    m_client.setCertificate(bySubject("Nobody"));
    EXPECT_EQ(m_client.get("/x", m_body), E_Error::CertificateNotFound);
    EXPECT_THAT(m_service.requests(), IsEmpty());

    EXPECT_EQ(m_client.openWebsocket(kTunnel, "qor3").result, E_Error::HttpUnauthorized);
    EXPECT_TRUE(m_log.contains("certificate for http request. Error: 1502"));

    m_client.setCertificate({});
    EXPECT_EQ(m_client.get("/x", m_body), E_Error::HttpUnauthorized);
}

TEST_F(HttpClientTest, SpeaksPlainHttpToo) {
    CHttpClient client(m_service.host(), false, "plain", {});
    EXPECT_EQ(client.get("/v1/status/device/D", m_body), E_Error::Ok);
    EXPECT_THAT(m_body, HasSubstr("id=D,"));
    EXPECT_EQ(client.openWebsocket(kTunnel, "qor3").result, E_Error::Ok);
}

TEST_F(HttpClientTest, ARefusedUpgradeGivesItsStatus) {
    m_service.script("/", {200, "no websocket"});
    E_HttpStatus status = E_HttpStatus::None;
    EXPECT_EQ(m_client.openWebsocket(kTunnel, "qor3", &status).result, E_Error::HttpOtherStatus);
    EXPECT_EQ(status, E_HttpStatus::Ok);
    EXPECT_TRUE(m_log.contains("WS test: During upgrade request server responds with 200, expected 101"));

    EXPECT_EQ(m_client.openWebsocket(kTunnel, "").result, E_Error::HttpBadRequest);
    EXPECT_THAT(m_service.requests().at(0).headers, HasSubstr("Sec-WebSocket-Protocol: qor3\n"));
    EXPECT_THAT(m_service.requests().at(1).headers, Not(HasSubstr("Sec-WebSocket-Protocol")));
}

TEST_F(HttpClientTest, AnUpgradeWithoutAWebsocketIsAFailure) {
    m_service.script("/", {101});
    const CHttpClient::Upgrade upgrade = m_client.openWebsocket(kTunnel, "qor3");
    EXPECT_EQ(upgrade.result, E_Error::Generic);
    EXPECT_EQ(upgrade.websocket, nullptr);
}

// Its tunnel echoes each message.
class WebsocketTest : public HttpClientTest {
protected:
    void SetUp() override {
        m_websocket = makeClient().openWebsocket(kTunnel, "qor3").websocket;
        ASSERT_NE(m_websocket, nullptr) << m_log.text();
    }

    // The bytes, or the result in brackets when that is no count.
    std::string receive(std::size_t size = 65536) {
        std::vector<std::uint8_t> buffer(size);
        const std::int64_t result = m_websocket->receive(buffer);
        return result > 0 ? std::string(buffer.begin(), buffer.begin() + result) : '[' + std::to_string(result) + ']';
    }

    // Returns once the reader has shown that it runs; it then waits for a message that never comes, and
    // gets "[-2]" should a close overtake it on its way there.
    std::future<std::string> startReader() {
        std::promise<void> running;
        std::future<void> ran = running.get_future();
        auto reader = std::async(std::launch::async, [this, running = std::move(running)]() mutable {
            EXPECT_EQ(receive(), "ping");
            running.set_value();
            return receive();
        });
        EXPECT_EQ(m_websocket->send(asBytes("ping")), 4);
        ran.wait();
        return reader;
    }

    std::unique_ptr<CWebsocket> m_websocket;
};

TEST_F(WebsocketTest, AMessageStaysOneWhateverItsPiecesWhileAnotherThreadReceives) {
    std::vector<std::string> messages;
    for (const std::size_t size : {1, 81920, 81921, 2 * 81920 + 1, 100}) {
        messages.push_back(sim::pattern(size));
    }
    constexpr int kRounds = 5;
    std::atomic<std::size_t> echoes = 0;
    auto reader = std::async(std::launch::async, [&] {
        for (std::size_t i = 0; i < kRounds * messages.size(); ++i) {
            ASSERT_TRUE(receive(200000) == messages[i % messages.size()]) << i;
            ++echoes;
        }
    });
    for (std::size_t i = 0; i < kRounds * messages.size(); ++i) {
        ASSERT_TRUE(kMessagesMayCross || eventually([&] { return echoes == i; }));
        const std::string& message = messages[i % messages.size()];
        EXPECT_EQ(m_websocket->send(asBytes(message)), static_cast<std::int64_t>(message.size()));
    }
}

TEST_F(WebsocketTest, JoinsFragmentsAndCutsWhatExceedsTheBuffer) {
    const auto frame = [](int head, const std::string& payload) {
        return std::string{static_cast<char>(head), static_cast<char>(payload.size())} + payload;
    };
    constexpr int kBinary = 0x02, kContinuation = 0x00, kPing = 0x09, kFinal = 0x80;
    m_service.inject("D", frame(kBinary, "ab") + frame(kFinal | kPing, "") + frame(kFinal | kContinuation, "c") +
                              frame(kFinal | kBinary, "defghi") + frame(kBinary, "jklm") +
                              frame(kFinal | kContinuation, "") + frame(kFinal | kBinary, "n"));
    for (const char* expected : {"abc", "defg", "hi", "jklm", "n"}) {
        EXPECT_EQ(receive(4), expected);
    }
}

TEST_F(WebsocketTest, ClosingEndsTheReceiveAndIsFinal) {
    std::future<std::string> reader = startReader();
    EXPECT_TRUE(m_websocket->close());
    EXPECT_THAT(reader.get(), testing::AnyOf("[0]", "[-2]"));
    EXPECT_TRUE(eventually([&] { return m_service.normalClosures("D") == 1; }));

    EXPECT_EQ(receive(), "[-2]");
    EXPECT_EQ(m_websocket->send(asBytes("x")), CWebsocket::kFailed);
    EXPECT_TRUE(m_websocket->close());
}

TEST_F(WebsocketTest, ClosingEndsTheReceiveWhenThePeerIsSilent) {
    std::future<std::string> reader = startReader();
    m_service.freezeTunnels("D");
    const Stopwatch watch;
    EXPECT_FALSE(m_websocket->close());
    EXPECT_THAT(reader.get(), testing::AnyOf("[0]", "[-2]"));
    m_websocket.reset();
    EXPECT_LT(watch.elapsed(), 15s);
}

TEST_F(WebsocketTest, TellsThePeersCloseFromALostConnection) {
    m_service.closeTunnels("D");
    EXPECT_EQ(receive(), "[0]");
    EXPECT_TRUE(m_websocket->close());

    SetUp();
    m_service.dropTunnels("D");
    EXPECT_EQ(receive(), "[-1]");
    // Writing to a connection that is gone must fail, and must not raise a signal.
    EXPECT_TRUE(eventually([&] { return m_websocket->send(asBytes("x")) <= 0; }));
}

TEST_F(WebsocketTest, AStopEndsASendThatThePeerDoesNotRead) {
    m_service.freezeTunnels("D");
    const std::string flood(64 << 20, 'x');
    auto sent = std::async(std::launch::async, [&] { return m_websocket->send(asBytes(flood)); });
    EXPECT_EQ(sent.wait_for(1s), std::future_status::timeout);
    m_stop.request_stop();
    EXPECT_EQ(sent.get(), CWebsocket::kFailed);
    EXPECT_TRUE(m_log.contains("WS test: WebSocketSend returned error 12017"));
}

}  // namespace
