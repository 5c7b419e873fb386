#include "connections/cloud/websocket.h"

#include <algorithm>
#include <utility>

#include "runtime/log/elm_log.h"

namespace {

using platform::HttpError;

constexpr std::size_t kLargestPiece = 81920;
constexpr std::chrono::milliseconds kCloseTimeout{2000};
// Tunnels are closed one after the other, so a shut-down cannot give each of them long.
constexpr std::chrono::milliseconds kCloseTimeoutWhenStopping{200};

std::int64_t receiveFailure(HttpError error) {
    switch (error) {
        case HttpError::InvalidOperation:
        case HttpError::Cancelled: return CWebsocket::kClosed;
        case HttpError::InvalidParameter: return CWebsocket::kInvalidParameter;
        default: return CWebsocket::kFailed;
    }
}

}  // namespace

CWebsocket::CWebsocket(std::unique_ptr<platform::HttpSession> session, std::unique_ptr<platform::Websocket> websocket,
                       std::string name, std::stop_token stop)
    : m_session(std::move(session)),
      m_websocket(std::move(websocket)),
      m_name(std::move(name)),
      m_stop(std::move(stop)) {}

CWebsocket::~CWebsocket() {
    close();
}

std::int64_t CWebsocket::send(ByteSpan message) {
    if (!m_open) {
        return kFailed;
    }
    ByteSpan rest = message;
    do {
        const ByteSpan piece = rest.first(std::min(rest.size(), kLargestPiece));
        rest = rest.subspan(piece.size());
        if (const HttpError error = m_websocket->send(piece, rest.empty()); error != HttpError::None) {
            ELM(ELM_WARNING, "WS %s: WebSocketSend returned error %ld", m_name, error);
            return error == HttpError::InvalidOperation ? kClosed : kFailed;
        }
    } while (!rest.empty());
    return static_cast<std::int64_t>(message.size());
}

std::int64_t CWebsocket::receive(MutableByteSpan buffer) {
    if (!m_open) {
        return kNotOpen;
    }
    if (buffer.empty()) {
        return kFailed;
    }
    std::size_t total = 0;
    while (total < buffer.size()) {
        const auto [error, piece] = m_websocket->receive(buffer.subspan(total));
        if (error != HttpError::None) {
            ELM(ELM_WARNING, "WS %s: WebSocketReceive returned error %ld", m_name, error);
            return receiveFailure(error);
        }
        total += piece.size;
        // A message that filled the last buffer may end with an empty piece, which is no empty message.
        const bool continuesMessage = std::exchange(m_insideMessage, !piece.endsMessage);
        if (piece.endsMessage && (total > 0 || !continuesMessage)) {
            break;
        }
    }
    return static_cast<std::int64_t>(total);
}

bool CWebsocket::close() {
    if (!m_open.exchange(false)) {
        return true;
    }
    return m_websocket->close(m_stop.stop_requested() ? kCloseTimeoutWhenStopping : kCloseTimeout) == HttpError::None;
}
