#include "connections/cloud/http_client.h"

#include <utility>

#include "connections/qor_rt_sys.h"
#include "runtime/log/elm_log.h"

using platform::HttpError;
using platform::HttpRequest;

E_Error mapWinHttpError(HttpError error) {
    switch (error) {
        case HttpError::None: return E_Error::Ok;
        case HttpError::OutOfMemory: return E_Error::OutOfMemory;
        case HttpError::Timeout: return E_Error::ConnectionTimeout;
        case HttpError::Cancelled: return E_Error::Cancelled;
        case HttpError::Connection: return E_Error::Connection;
        case HttpError::CertificateDate: return E_Error::CertificateExpired;
        case HttpError::CertificateAuthority: return E_Error::CertificateAuthority;
        case HttpError::CertificateRevoked: return E_Error::CertificateRevoked;
        default: ELM(ELM_WARNING, "Received unmapped WinHttp error %u.", error); return E_Error::Generic;
    }
}

E_Error mapHttpStatus(E_HttpStatus status) {
    switch (status) {
        case E_HttpStatus::BadRequest: return E_Error::HttpBadRequest;
        case E_HttpStatus::Unauthorized: return E_Error::HttpUnauthorized;
        case E_HttpStatus::Forbidden: return E_Error::HttpForbidden;
        case E_HttpStatus::NotFound: return E_Error::HttpNotFound;
        case E_HttpStatus::RequestTimeout: return E_Error::HttpRequestTimeout;
        case E_HttpStatus::UriTooLong: return E_Error::HttpUriTooLong;
        case E_HttpStatus::TooManyRequests: return E_Error::HttpTooManyRequests;
        case E_HttpStatus::ServiceUnavailable: return E_Error::HttpServiceUnavailable;
        case E_HttpStatus::NetworkAuthenticationRequired: return E_Error::HttpNetworkAuthentication;
        default: return E_Error::HttpOtherStatus;
    }
}

CHttpClient::CHttpClient(std::string host, bool useTls, std::string name, std::stop_token stop,
                         std::chrono::milliseconds stepTimeout)
    : m_settings{std::move(host), useTls, "QorCommunication", stepTimeout, std::move(stop)}, m_name(std::move(name)) {}

E_Error CHttpClient::open() {
    if (m_session) {
        return E_Error::Ok;
    }
    auto [error, session] = platform::openHttpSession(m_settings);
    m_session = std::move(session);
    return mapWinHttpError(error);
}

E_Error CHttpClient::openRequest(const std::string& path, std::unique_ptr<HttpRequest>& request) {
    if (const E_Error result = open(); result != E_Error::Ok) {
        return result;
    }
    auto [error, opened] = m_session->openRequest(path);
    if (error != HttpError::None) {
        ELM(ELM_FATAL, "Http %s: Creating request failed with error %lu.", m_name, error);
    }
    request = std::move(opened);
    return mapWinHttpError(error);
}

E_Error CHttpClient::setClientCertificate(HttpRequest& request) const {
    platform::CertificatePtr certificate;
    if (!m_certificate || m_certificate->kind != T_CertificateDescriptor::Kind::None) {
        certificate = g_rtSys->getCertificateCache()->select(m_certificate ? *m_certificate : getDefaultCertificate());
        if (!certificate) {
            return E_Error::CertificateNotFound;
        }
    }
    return mapWinHttpError(request.setClientCertificate(certificate));
}

E_Error CHttpClient::get(const std::string& path, std::string& body, std::string_view extraHeader,
                         E_HttpStatus* status) {
    const E_Error result = performGet(path, body, extraHeader, status);
    if (result != E_Error::Ok) {
        m_session.reset();
    }
    return result;
}

E_Error CHttpClient::performGet(const std::string& path, std::string& body, std::string_view extraHeader,
                                E_HttpStatus* status) {
    std::unique_ptr<HttpRequest> request;
    if (const E_Error result = openRequest(path, request); result != E_Error::Ok) {
        return result;
    }
    if (const E_Error result = setClientCertificate(*request); result != E_Error::Ok) {
        ELM(ELM_WARNING, "Could not find any client certificate for http request. Error: %i", result);
        return E_Error::CertificateNotFound;
    }

    std::string headers = "Accept: text/plain";
    if (!extraHeader.empty()) {
        headers.append("\r\n").append(extraHeader);
    }
    if (const HttpError error = request->send(headers); error != HttpError::None) {
        ELM(ELM_FATAL, "Http %s: Sending request failed with error %lu.", m_name, error);
        return mapWinHttpError(error);
    }
    const auto [error, number] = request->receiveResponse();
    if (error != HttpError::None) {
        ELM(ELM_FATAL, "Http %s: Receiving response failed with error %lu.", m_name, error);
        return mapWinHttpError(error);
    }

    const E_HttpStatus received{number};
    if (status != nullptr) {
        *status = received;
    } else if (received != E_HttpStatus::Ok) {
        ELM(ELM_WARNING, "HTTP request to %s returned http status %u", path, received);
    }
    const E_Error result = readBody(*request, body);
    return result != E_Error::Ok || received == E_HttpStatus::Ok ? result : mapHttpStatus(received);
}

E_Error CHttpClient::readBody(HttpRequest& request, std::string& body) const {
    for (;;) {
        const auto [error, chunk] = request.read();
        if (error != HttpError::None) {
            ELM(ELM_FATAL, "Http %s: Reading reponse failed with error %lu.", m_name, error);
            return mapWinHttpError(error);
        }
        if (chunk.empty()) {
            return E_Error::Ok;
        }
        body += asText(chunk);
    }
}

CHttpClient::Upgrade CHttpClient::openWebsocket(const std::string& path, std::string_view subProtocol,
                                                E_HttpStatus* status) {
    std::unique_ptr<HttpRequest> request;
    if (const E_Error result = openRequest(path, request); result != E_Error::Ok) {
        return {result};
    }
    if (const E_Error result = setClientCertificate(*request); result != E_Error::Ok) {
        ELM(ELM_WARNING, "Failed to set QOR-Morvane certificate for http request. Error: %i", result);
    }
    if (const E_Error result = requestUpgrade(*request, subProtocol, status); result != E_Error::Ok) {
        return {result};
    }
    auto [error, websocket] = request->completeUpgrade();
    request.reset();
    if (error != HttpError::None || !websocket) {
        const E_Error result = error != HttpError::None ? mapWinHttpError(error) : E_Error::Generic;
        ELM(ELM_FATAL, "WS %s: Upgrade to websocket failed with error %lu.", m_name, error);
        return {result};
    }
    return {E_Error::Ok,
            std::make_unique<CWebsocket>(std::move(m_session), std::move(websocket), m_name, m_settings.stop)};
}

E_Error CHttpClient::requestUpgrade(HttpRequest& request, std::string_view subProtocol, E_HttpStatus* status) const {
    if (const HttpError error = request.askForUpgrade(); error != HttpError::None) {
        ELM(ELM_FATAL, "Http %s: Setting WS upgrade option failed with error %lu.", m_name, error);
        return mapWinHttpError(error);
    }
    const std::string headers = subProtocol.empty() ? "" : std::string("Sec-WebSocket-Protocol: ").append(subProtocol);
    const HttpError sendError = request.send(headers);
    if (const E_Error result = mapWinHttpError(sendError); result != E_Error::Ok) {
        ELM(ELM_FATAL, "Http %s: Sending request to server failed with error %lu.", m_name, sendError);
        return result;
    }
    const auto [error, number] = request.receiveResponse();
    if (const E_Error result = mapWinHttpError(error); result != E_Error::Ok) {
        ELM(ELM_FATAL, "Http %s: Receiving server response failed with error %lu.", m_name, error);
        return result;
    }

    const E_HttpStatus received{number};
    if (status != nullptr) {
        *status = received;
    }
    if (received != E_HttpStatus::SwitchingProtocols) {
        ELM(ELM_FATAL, "WS %s: During upgrade request server responds with %u, expected %lu", m_name, received,
            E_HttpStatus::SwitchingProtocols);
        return mapHttpStatus(received);
    }
    return E_Error::Ok;
}
