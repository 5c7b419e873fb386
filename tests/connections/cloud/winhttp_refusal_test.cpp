// Windows reports a refused server certificate in two steps: a notification with the reasons, then the error 12175
// whatever they are. Wine refuses the same certificates but tells no reason, so a relay between WinHTTP and the
// library restates its refusals in the manner of Windows.
#include <windows.h>

#include <winhttp.h>

#include <atomic>

#include "connections/cloud/cloud_fixture.h"
#include "connections/cloud/http_client.h"

namespace {

std::atomic<WINHTTP_STATUS_CALLBACK> g_libraryCallback = nullptr;
std::atomic<DWORD> g_subscribed = 0;
std::atomic<DWORD> g_reasons = 0;  // without any, the relay changes nothing

void CALLBACK relay(HINTERNET handle, DWORD_PTR context, DWORD status, void* details, DWORD length) {
    const WINHTTP_STATUS_CALLBACK callback = g_libraryCallback;
    if (DWORD reasons = g_reasons; reasons != 0 && status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        if ((g_subscribed & WINHTTP_CALLBACK_FLAG_SECURE_FAILURE) != 0) {
            callback(handle, context, WINHTTP_CALLBACK_STATUS_SECURE_FAILURE, &reasons, sizeof(reasons));
        }
        static_cast<WINHTTP_ASYNC_RESULT*>(details)->dwError = ERROR_WINHTTP_SECURE_FAILURE;
    }
    callback(handle, context, status, details, length);
}

using WinHttpRefusalTest = CloudTest;

TEST_F(WinHttpRefusalTest, TheReasonsThatWindowsTellsDecideTheResult) {
    constexpr DWORD kAuthority = WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
    constexpr DWORD kDate = WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID;
    constexpr DWORD kName = WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
    const struct {
        DWORD reasons;
        E_Error result;
        const char* logged;
    } cases[] = {
        {kAuthority, E_Error::CertificateAuthority, "12045"},
        {kDate, E_Error::CertificateExpired, "12037"},
        {kName, E_Error::Generic, "12038"},
        {kAuthority | kDate | kName, E_Error::CertificateAuthority, "12045"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED | kDate, E_Error::CertificateRevoked, "12170"},
        {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, E_Error::Generic, "12175"},
    };
    m_service.present(sim::CloudService::Identity::Untrusted);
    for (const auto& [reasons, result, logged] : cases) {
        g_reasons = reasons;
        const std::string name = std::to_string(reasons);
        CHttpClient client(m_service.host(), true, name, {});
        std::string body;
        EXPECT_EQ(client.get("/", body), result) << name;
        EXPECT_EQ(client.openWebsocket("/", "qor3").result, result) << name;
        EXPECT_TRUE(m_log.contains("Http " + name + ": Sending request failed with error " + logged)) << name;
    }
    g_reasons = 0;
    EXPECT_THAT(m_service.requests(), testing::IsEmpty());
}

}  // namespace

// The linker leads the library's calls here (--wrap).
extern "C" {

decltype(WinHttpSetStatusCallback) __real_WinHttpSetStatusCallback;

WINHTTP_STATUS_CALLBACK WINAPI __wrap_WinHttpSetStatusCallback(HINTERNET handle, WINHTTP_STATUS_CALLBACK callback,
                                                               DWORD subscribed, DWORD_PTR reserved) {
    g_libraryCallback = callback;
    g_subscribed = subscribed;
    return __real_WinHttpSetStatusCallback(handle, &relay, subscribed, reserved);
}
}
