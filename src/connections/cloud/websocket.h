#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "platform/https.h"
#include "runtime/text/bytes.h"

// An open websocket for binary messages, made by CHttpClient. One thread may receive while one other at a time
// sends or closes; none may be inside it when it is destroyed.
class CWebsocket {
public:
    // What send() and receive() return in place of a count.
    static constexpr std::int64_t kClosed = 0;
    static constexpr std::int64_t kFailed = -1;
    static constexpr std::int64_t kNotOpen = -2;
    static constexpr std::int64_t kInvalidParameter = -4;

    // `websocket` came from `session`, and `stop` is the token of that session. `name` is for the log.
    CWebsocket(std::unique_ptr<platform::HttpSession> session, std::unique_ptr<platform::Websocket> websocket,
               std::string name, std::stop_token stop);
    ~CWebsocket();

    // Sends one message and returns its size, or else kClosed or kFailed.
    std::int64_t send(ByteSpan message);

    // Waits without limit for a message, or for as much of one as fills `buffer`, and returns that size.
    // An empty message cannot be told from kClosed.
    std::int64_t receive(MutableByteSpan buffer);

    // Ends a waiting receive() within two seconds, and much sooner once the stop is requested. False when the
    // peer did not confirm; the websocket is closed all the same.
    bool close();

private:
    const std::unique_ptr<platform::HttpSession> m_session;
    const std::unique_ptr<platform::Websocket> m_websocket;
    const std::string m_name;
    const std::stop_token m_stop;
    std::atomic<bool> m_open = true;
    bool m_insideMessage = false;  // the last receive() ended with a full buffer; only for the receiving thread
};
