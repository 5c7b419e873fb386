#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

#include "platform/certificates.h"

// HTTP and websocket transport. Every call blocks its caller. With TLS the server's chain, dates and name are
// always verified, against the system's authorities, before a byte of the request is sent. No redirection is
// followed, so a request's secrets reach no other host.
namespace platform {

// WinHTTP's error numbers, in every build. Windows may report others than those named here.
enum class HttpError : std::uint32_t {
    None = 0,
    OutOfMemory = 8,
    InvalidParameter = 87,
    InvalidOperation = 4317,  // the websocket is closed or closing
    Timeout = 12002,
    NameNotResolved = 12007,
    Cancelled = 12017,
    CannotConnect = 12029,
    Connection = 12030,
    CertificateDate = 12037,
    CertificateName = 12038,
    CertificateAuthority = 12045,
    InvalidResponse = 12152,
    CertificateRevoked = 12170,
    SecureFailure = 12175,
    NoPrivateKey = 12185,
};

// `value` means something only without an error.
template <class T>
struct HttpResult {
    HttpError error = HttpError::None;
    T value{};
};

struct HttpSettings {
    std::string host;
    bool useTls = true;  // port 443; without it port 80
    std::string userAgent;
    // A step of a request, or a websocket's send, ends with Timeout after `stepTimeout` and with Cancelled as
    // soon as `stop` is requested. The request or websocket is of no further use then.
    std::chrono::milliseconds stepTimeout{};
    std::stop_token stop;
};

// One thread may be inside receive() while another sends or closes; none may be inside it when it is destroyed.
class Websocket {
public:
    struct Piece {
        std::size_t size = 0;
        bool endsMessage = true;
    };

    // Drops the connection without a handshake.
    virtual ~Websocket() = default;

    // Sends one piece of a binary message.
    [[nodiscard]] virtual HttpError send(std::span<const std::uint8_t> bytes, bool endsMessage) = 0;

    // Waits without limit for the next bytes of a message. The peer's close frame reads as an empty message.
    virtual HttpResult<Piece> receive(std::span<std::uint8_t> buffer) = 0;

    // Sends the close frame "normal closure" and waits up to `timeout` for the peer's. Whatever the result,
    // it ends a waiting receive, and every later send or receive fails at once.
    [[nodiscard]] virtual HttpError close(std::chrono::milliseconds timeout) = 0;
};

// One GET, for one thread. Its steps are taken in the order in which they stand here, up to the first failure.
class HttpRequest {
public:
    virtual ~HttpRequest() = default;

    // Optional. Null says that the client has no certificate. Without TLS it has no effect.
    [[nodiscard]] virtual HttpError setClientCertificate(const CertificatePtr& certificate) = 0;
    // Optional: makes the request the opening handshake of a websocket.
    [[nodiscard]] virtual HttpError askForUpgrade() = 0;

    // Connects and sends. `headers` are lines "Name: value" with "\r\n" between them.
    [[nodiscard]] virtual HttpError send(const std::string& headers) = 0;
    // Waits for the head of the response and returns its status; -1 when it has none.
    virtual HttpResult<std::int32_t> receiveResponse() = 0;

    // The next bytes of the body, valid until the next call; none at its end. A body cut short is an error.
    virtual HttpResult<std::span<const std::uint8_t>> read() = 0;
    // In place of read(), after askForUpgrade() and the status 101. The websocket may outlive the request.
    virtual HttpResult<std::unique_ptr<Websocket>> completeUpgrade() = 0;
};

// What the requests to one host share. It must outlive its requests and websockets.
class HttpSession {
public:
    virtual ~HttpSession() = default;

    virtual HttpResult<std::unique_ptr<HttpRequest>> openRequest(const std::string& path) = 0;
};

// Touches no network yet. Only Windows follows the system's proxy settings.
HttpResult<std::unique_ptr<HttpSession>> openHttpSession(HttpSettings settings);

}  // namespace platform
