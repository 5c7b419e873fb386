#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "connections/cloud/certificate_cache.h"
#include "connections/cloud/websocket.h"
#include "platform/https.h"
#include "runtime/text/error.h"

// The statuses that mean something to the library.
enum class E_HttpStatus : std::int32_t {
    None = -1,
    SwitchingProtocols = 101,
    Ok = 200,
    BadRequest = 400,
    Unauthorized = 401,
    Forbidden = 403,
    NotFound = 404,
    RequestTimeout = 408,
    UriTooLong = 414,
    TooManyRequests = 429,
    ServiceUnavailable = 503,
    NetworkAuthenticationRequired = 511,
};

// An error that has no result code of its own is logged and gives Generic.
E_Error mapWinHttpError(platform::HttpError error);
// The result of a request that was answered with another status than the one it expects.
E_Error mapHttpStatus(E_HttpStatus status);

// Makes requests to one host and presents a client certificate from the runtime system's cache. For one thread
// at a time, which its requests block. Every failure is logged; no header ever is.
class CHttpClient {
public:
    static constexpr std::chrono::milliseconds kStepTimeout{30000};

    struct Upgrade {
        E_Error result;
        std::unique_ptr<CWebsocket> websocket{};  // there is one exactly when the result is Ok
    };

    // `name` is for the log. A request, or a send on a websocket of this client, gives up when one of its steps
    // takes longer than `stepTimeout`, and at once when `stop` is requested.
    CHttpClient(std::string host, bool useTls, std::string name, std::stop_token stop,
                std::chrono::milliseconds stepTimeout = kStepTimeout);

    // In place of the default certificate.
    void setCertificate(T_CertificateDescriptor certificate) { m_certificate = std::move(certificate); }

    // Prepares the session, as every request does when there is none. Touches no network.
    E_Error open();

    // Ok only for the status 200 and a whole body. What arrives of the body is appended whatever the status.
    // `extraHeader` is one whole line. A status that is stored in `status` is left to the caller to log.
    E_Error get(const std::string& path, std::string& body, std::string_view extraHeader = {},
                E_HttpStatus* status = nullptr);

    // Goes ahead without a certificate when there is no usable one. The websocket may outlive the client.
    Upgrade openWebsocket(const std::string& path, std::string_view subProtocol, E_HttpStatus* status = nullptr);

private:
    E_Error openRequest(const std::string& path, std::unique_ptr<platform::HttpRequest>& request);
    E_Error setClientCertificate(platform::HttpRequest& request) const;
    E_Error performGet(const std::string& path, std::string& body, std::string_view extraHeader, E_HttpStatus* status);
    E_Error readBody(platform::HttpRequest& request, std::string& body) const;
    E_Error requestUpgrade(platform::HttpRequest& request, std::string_view subProtocol, E_HttpStatus* status) const;

    const platform::HttpSettings m_settings;
    const std::string m_name;
    std::optional<T_CertificateDescriptor> m_certificate;  // none: the default certificate
    std::unique_ptr<platform::HttpSession> m_session;      // null until opened, and after a failed GET or an upgrade
};
