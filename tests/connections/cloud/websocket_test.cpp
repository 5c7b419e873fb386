#include "connections/cloud/websocket.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "support/log_capture.h"

namespace {

using platform::HttpError;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Pieces = std::vector<std::pair<std::size_t, bool>>;  // size, and whether it ends the message

constexpr std::size_t kPiece = 81920;

// A transport that notes what is sent, fails the send of one chosen piece, and hands out the pieces it is given,
// as much of each as fits.
class FakeTransport final : public platform::Websocket {
public:
    struct Incoming {
        HttpError error = HttpError::None;
        std::size_t size = 0;
        bool endsMessage = true;
    };

    HttpError send(std::span<const std::uint8_t> bytes, bool endsMessage) override {
        sent.emplace_back(bytes.size(), endsMessage);
        return sent.size() == failingPiece ? sendError : HttpError::None;
    }

    platform::HttpResult<Piece> receive(std::span<std::uint8_t> buffer) override {
        if (incoming.empty()) {
            return {HttpError::Cancelled};
        }
        Incoming& next = incoming.front();
        const Incoming taken = next;
        const std::size_t size = std::min(next.size, buffer.size());
        std::fill_n(buffer.begin(), size, 'x');
        next.size -= size;
        if (next.size == 0) {
            incoming.pop_front();
        }
        return {taken.error, {size, taken.endsMessage && size == taken.size}};
    }

    HttpError close(std::chrono::milliseconds /*timeout*/) override { return HttpError::None; }

    Pieces sent;
    std::size_t failingPiece = 0;  // counted from 1; 0 for none
    HttpError sendError = HttpError::None;
    std::deque<Incoming> incoming;
};

class WebsocketTransportTest : public testing::Test {
protected:
    std::unique_ptr<FakeTransport> m_ownedTransport = std::make_unique<FakeTransport>();
    FakeTransport& m_transport = *m_ownedTransport;
    CWebsocket m_websocket{nullptr, std::move(m_ownedTransport), "fake", {}};
    LogCapture m_log;
};

TEST_F(WebsocketTransportTest, SendsAMessageInPiecesOfAtMost81920Bytes) {
    const std::pair<std::size_t, Pieces> cases[] = {
        {0, {{0, true}}},
        {1, {{1, true}}},
        {kPiece, {{kPiece, true}}},
        {kPiece + 1, {{kPiece, false}, {1, true}}},
        {2 * kPiece + 1, {{kPiece, false}, {kPiece, false}, {1, true}}},
    };
    for (const auto& [size, pieces] : cases) {
        m_transport.sent.clear();
        const std::vector<std::uint8_t> message(size);
        EXPECT_EQ(m_websocket.send(message), static_cast<std::int64_t>(size));
        EXPECT_THAT(m_transport.sent, ElementsAreArray(pieces)) << size;
    }
}

TEST_F(WebsocketTransportTest, AFailedPieceEndsTheSend) {
    const struct {
        std::size_t failingPiece;
        HttpError error;
        std::int64_t result;
    } cases[] = {
        {1, HttpError::InvalidOperation, CWebsocket::kClosed},
        {2, HttpError::Connection, CWebsocket::kFailed},
        {3, HttpError::InvalidOperation, CWebsocket::kClosed},
        {3, HttpError::Timeout, CWebsocket::kFailed},
    };
    const std::vector<std::uint8_t> message(2 * kPiece + 1);
    for (const auto& [failingPiece, error, result] : cases) {
        m_transport.sent.clear();
        m_transport.failingPiece = failingPiece;
        m_transport.sendError = error;
        EXPECT_EQ(m_websocket.send(message), result) << failingPiece;
        EXPECT_EQ(m_transport.sent.size(), failingPiece);
    }
    EXPECT_TRUE(m_log.contains("WS fake: WebSocketSend returned error 4317"));
    EXPECT_TRUE(m_log.contains("WS fake: WebSocketSend returned error 12002"));
}

TEST_F(WebsocketTransportTest, TellsAClosingSocketFromAFailure) {
    const std::pair<HttpError, std::int64_t> cases[] = {
        {HttpError::InvalidOperation, CWebsocket::kClosed},
        {HttpError::Cancelled, CWebsocket::kClosed},
        {HttpError::InvalidParameter, CWebsocket::kInvalidParameter},
        {HttpError::Connection, CWebsocket::kFailed},
    };
    std::vector<std::uint8_t> buffer(100);
    for (const auto& [error, result] : cases) {
        m_transport.incoming = {{HttpError::None, 10, false}, {error}};
        EXPECT_EQ(m_websocket.receive(buffer), result) << static_cast<std::uint32_t>(error);
    }
    EXPECT_TRUE(m_log.contains("WS fake: WebSocketReceive returned error 87"));

    m_transport.incoming = {{HttpError::None, 60, false}, {HttpError::None, 60, false}, {HttpError::None, 60, true}};
    EXPECT_EQ(m_websocket.receive(buffer), 100);
    EXPECT_EQ(m_websocket.receive(buffer), 80);
    EXPECT_TRUE(m_websocket.close());
    EXPECT_EQ(m_websocket.receive(buffer), CWebsocket::kNotOpen);
    EXPECT_EQ(m_websocket.send(buffer), CWebsocket::kFailed);
    EXPECT_THAT(m_transport.sent, ElementsAre());
}

}  // namespace
