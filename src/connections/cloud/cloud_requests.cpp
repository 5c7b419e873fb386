#include "connections/cloud/cloud_requests.h"

#include <algorithm>
#include <cstdlib>

#include "connections/cloud/device_status.h"
#include "connections/cloud/http_client.h"
#include "runtime/object/process_wide.h"
#include "runtime/os/event.h"
#include "runtime/text/ascii.h"
#include "runtime/text/strings.h"
#include "settings.h"

namespace {

constexpr std::uint32_t kAuthorizationPauseMs = 400;

bool isHostNameCharacter(char c) {
    return isAsciiLetterOrDigit(c) || c == '.' || c == '-';
}

bool isControlCharacter(char c) {
    return static_cast<unsigned char>(c) < ' ' || c == '\x7F';
}

std::string chooseDomainName() {
    const char* variable = std::getenv("QOR_RNX_DOMAIN_NAME");
    const std::string name = variable != nullptr ? variable : "";
    return !name.empty() && std::all_of(name.begin(), name.end(), isHostNameCharacter) ? name : settings::kCloudHost;
}

CHttpClient makeClient(const std::stop_token& stop) {
    return {GetCloudDomainName(), /*useTls=*/true, "CHttpClient", stop};
}

std::string tokenHeader(std::string_view token) {
    return std::string("X-Auth-DT: ").append(token);
}

}  // namespace

std::string GetCloudDomainName() {
    static CProcessWide<std::string> g_domainName(chooseDomainName());
    return *g_domainName;
}

bool isCloudIdentifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiLetterOrDigit);
}

E_Error discoverCloudDevice(const std::string& key, std::string& id, const std::stop_token& stop) {
    if (!isCloudIdentifier(key)) {
        return E_Error::InvalidParameter;
    }
    std::string body;
    E_HttpStatus status = E_HttpStatus::None;
    const E_Error result = makeClient(stop).get("/v1/discover/device/" + key, body, tokenHeader(key), &status);
    if (result != E_Error::Ok) {
        return status == E_HttpStatus::NotFound ? E_Error::ObjectNotFound : result;
    }
    for (const std::string& line : split(body, '\n')) {
        if (const std::optional<std::string> value = ParseTextField(line); value && line.starts_with("id=")) {
            id = *value;
            return E_Error::Ok;
        }
    }
    return E_Error::ObjectNotFound;
}

E_Error authorizeCloudDevice(const std::string& deviceId, std::string_view token, const std::stop_token& stop,
                             std::chrono::milliseconds timeout) {
    if (!isCloudIdentifier(deviceId) || token.empty() || std::any_of(token.begin(), token.end(), isControlCharacter)) {
        return E_Error::InvalidParameter;
    }
    CManualResetEvent stopped;
    const std::stop_callback onStop(stop, [&stopped] { stopped.set(); });
    CHttpClient client = makeClient(stop);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::string body;
        E_HttpStatus status = E_HttpStatus::None;
        const E_Error result = client.get("/v0/device/" + deviceId + "/proxy/", body, tokenHeader(token), &status);
        switch (status) {
            case E_HttpStatus::Ok: return E_Error::Ok;
            case E_HttpStatus::Forbidden: return E_Error::AccessBlockedByUser;
            case E_HttpStatus::NotFound: return E_Error::ObjectNotFound;
            case E_HttpStatus::NetworkAuthenticationRequired: break;
            default: return result;
        }
        if (stopped.wait(kAuthorizationPauseMs)) {
            return E_Error::Cancelled;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return E_Error::AccessBlockedByUser;
}
