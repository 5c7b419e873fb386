// WinHTTP runs in asynchronous mode here although every call of the contract blocks: a synchronous operation
// cannot be ended safely from another thread, and closing and shutting down depend on that.
#include "platform/https.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/module.h"
#include "platform/owned.h"
#include "platform/windows/system_certificate.h"

namespace platform {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kLargestRead = 65536;
constexpr milliseconds kReleaseTimeout{1000};

using Handle = Owned<void, WinHttpCloseHandle>;

// HTTP knows no character set, so each byte is one character.
std::wstring widenBytes(std::string_view text) {
    std::wstring wide(text.size(), L'\0');
    std::transform(text.begin(), text.end(), wide.begin(), [](unsigned char byte) { return byte; });
    return wide;
}

DWORD errorUnless(BOOL succeeded) {
    return succeeded ? ERROR_SUCCESS : GetLastError();
}

HttpError lastError() {
    return HttpError{GetLastError()};
}

// Windows reports every refused server certificate as SecureFailure and tells the reason separately.
HttpError secureFailureReason(DWORD flags) {
    constexpr std::pair<DWORD, HttpError> kReasons[] = {
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, HttpError::CertificateRevoked},
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, HttpError::CertificateAuthority},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, HttpError::CertificateDate},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, HttpError::CertificateName},
    };
    for (const auto& [flag, reason] : kReasons) {
        if ((flags & flag) != 0) {
            return reason;
        }
    }
    return HttpError::SecureFailure;
}

// How an operation ended.
struct Completion {
    HttpError error = HttpError::None;
    DWORD size = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
};

// A websocket has up to one operation of each kind under way; a request's steps all count as Send.
enum class Operation { Send, Receive, Close };

// What the callback of one handle shares with the callers. WinHTTP may go on using the buffers of an operation
// that was given up, so they are here too, and all of it lives until WinHTTP has let go of the handle.
struct Exchange {
    std::optional<Completion>& completion(Operation operation) { return completions[static_cast<int>(operation)]; }

    bool isWebsocket = false;
    std::wstring headers;
    std::vector<std::uint8_t> outgoing;
    std::vector<std::uint8_t> incoming;

    std::mutex mutex;  // guards what follows
    std::condition_variable_any changed;
    std::optional<Completion> completions[3];
    DWORD secureFailureFlags = 0;
    bool abandoned = false;
    std::shared_ptr<Exchange> heldByWinHttp;
};

void recordRequestStatus(Exchange& exchange, DWORD status, const void* details, DWORD length) {
    std::optional<Completion>& completion = exchange.completion(Operation::Send);
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: completion = Completion{}; break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            completion = Completion{.size = *static_cast<const DWORD*>(details)};
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: completion = Completion{.size = length}; break;
        case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
            exchange.secureFailureFlags = *static_cast<const DWORD*>(details);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            const HttpError error{static_cast<const WINHTTP_ASYNC_RESULT*>(details)->dwError};
            completion = {error == HttpError::SecureFailure ? secureFailureReason(exchange.secureFailureFlags) : error};
            break;
        }
        default: break;
    }
}

void recordWebsocketStatus(Exchange& exchange, DWORD status, const void* details) {
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE: exchange.completion(Operation::Send) = Completion{}; break;
        case WINHTTP_CALLBACK_STATUS_CLOSE_COMPLETE: exchange.completion(Operation::Close) = Completion{}; break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
            const auto& read = *static_cast<const WINHTTP_WEB_SOCKET_STATUS*>(details);
            exchange.completion(Operation::Receive) = {HttpError::None, read.dwBytesTransferred, read.eBufferType};
            break;
        }
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            const auto& failure = *static_cast<const WINHTTP_WEB_SOCKET_ASYNC_RESULT*>(details);
            const Operation operation = failure.Operation == WINHTTP_WEB_SOCKET_SEND_OPERATION      ? Operation::Send
                                        : failure.Operation == WINHTTP_WEB_SOCKET_RECEIVE_OPERATION ? Operation::Receive
                                                                                                    : Operation::Close;
            exchange.completion(operation) = {HttpError{failure.AsyncResult.dwError}};
            break;
        }
        default: break;
    }
}

// Runs on a thread of WinHTTP, or inside the call that started the operation.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, void* details, DWORD length) {
    if (context == 0) {
        return;
    }
    Exchange& exchange = *reinterpret_cast<Exchange*>(context);
    std::shared_ptr<Exchange> released;  // outlives the lock on its own mutex
    const std::lock_guard lock(exchange.mutex);
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        released = std::move(exchange.heldByWinHttp);
    } else if (exchange.isWebsocket) {
        recordWebsocketStatus(exchange, status, details);
    } else {
        recordRequestStatus(exchange, status, details, length);
    }
    exchange.changed.notify_all();
}

// A request or websocket handle, whose asynchronous operations are waited for.
class AsyncHandle {
public:
    AsyncHandle() = default;
    AsyncHandle(const AsyncHandle&) = delete;
    AsyncHandle& operator=(const AsyncHandle&) = delete;

    // Closing the handle cancels what is under way. Should WinHTTP be slow to confirm that, the library stays
    // loaded for good, so that the last callback still finds its code.
    ~AsyncHandle() {
        m_handle.reset();
        std::unique_lock lock(m_exchange->mutex);
        if (!m_exchange->changed.wait_for(lock, kReleaseTimeout, [this] { return !m_exchange->heldByWinHttp; })) {
            lock.unlock();
            pinModule();
        }
    }

    // Takes over `handle`, which already reports to onStatus() with context().
    void adopt(Handle handle) {
        const std::lock_guard lock(m_exchange->mutex);
        m_handle = std::move(handle);
        m_exchange->heldByWinHttp = m_exchange;
    }

    HINTERNET get() const { return m_handle.get(); }
    Exchange& exchange() const { return *m_exchange; }
    DWORD_PTR context() const { return reinterpret_cast<DWORD_PTR>(m_exchange.get()); }

    // Calls `start`, which returns a system error, and waits for the end of the operation that it began.
    template <class Start>
    Completion perform(Operation operation, std::optional<milliseconds> timeout, std::stop_token stop, Start start) {
        std::unique_lock lock(m_exchange->mutex);
        if (m_exchange->abandoned || stop.stop_requested()) {
            return {HttpError::Cancelled};
        }
        std::optional<Completion>& completion = m_exchange->completion(operation);
        completion.reset();
        lock.unlock();
        if (const DWORD error = start(); error != ERROR_SUCCESS) {
            return {HttpError{error}};
        }

        lock.lock();
        const auto ended = [&] { return completion || m_exchange->abandoned; };
        const bool inTime = timeout ? m_exchange->changed.wait_for(lock, stop, *timeout, ended)
                                    : m_exchange->changed.wait(lock, stop, ended);
        if (completion) {
            return *completion;
        }
        lock.unlock();
        abandon();
        return {inTime || stop.stop_requested() ? HttpError::Cancelled : HttpError::Timeout};
    }

    // Ends every wait, now and later, with Cancelled.
    void abandon() {
        const std::lock_guard lock(m_exchange->mutex);
        m_exchange->abandoned = true;
        m_exchange->changed.notify_all();
    }

private:
    const std::shared_ptr<Exchange> m_exchange = std::make_shared<Exchange>();
    Handle m_handle;
};

class WinHttpWebsocket final : public Websocket {
public:
    explicit WinHttpWebsocket(const HttpSettings& settings) : m_settings(settings) {
        m_handle.exchange().isWebsocket = true;
    }

    // The new handle inherits the callback of `request`.
    HttpError upgrade(HINTERNET request) {
        Handle handle(WinHttpWebSocketCompleteUpgrade(request, m_handle.context()));
        if (!handle) {
            return lastError();
        }
        m_handle.adopt(std::move(handle));
        return HttpError::None;
    }

    HttpError send(std::span<const std::uint8_t> bytes, bool endsMessage) override {
        const auto start = [&] {
            std::vector<std::uint8_t>& outgoing = m_handle.exchange().outgoing;
            outgoing.assign(bytes.begin(), bytes.end());
            return WinHttpWebSocketSend(m_handle.get(),
                                        endsMessage ? WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE
                                                    : WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE,
                                        outgoing.empty() ? nullptr : outgoing.data(), outgoing.size());
        };
        return m_handle.perform(Operation::Send, m_settings.stepTimeout, m_settings.stop, start).error;
    }

    HttpResult<Piece> receive(std::span<std::uint8_t> buffer) override {
        std::vector<std::uint8_t>& incoming = m_handle.exchange().incoming;
        const Completion read = m_handle.perform(Operation::Receive, std::nullopt, {}, [&] {
            incoming.resize(kLargestRead);
            // Both are demanded, but the results arrive through the callback.
            DWORD size = 0;
            WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
            return WinHttpWebSocketReceive(m_handle.get(), incoming.data(), std::min(buffer.size(), incoming.size()),
                                           &size, &type);
        });
        if (read.error != HttpError::None || read.type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
            return {read.error};
        }
        std::copy_n(incoming.begin(), read.size, buffer.begin());
        const bool isFragment = read.type == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE ||
                                read.type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
        return {.value = {read.size, !isFragment}};
    }

    HttpError close(milliseconds timeout) override {
        const Completion closed = m_handle.perform(Operation::Close, timeout, {}, [&] {
            return WinHttpWebSocketClose(m_handle.get(), WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
        });
        m_handle.abandon();
        return closed.error;
    }

private:
    const HttpSettings& m_settings;
    AsyncHandle m_handle;
};

class WinHttpRequest final : public HttpRequest {
public:
    explicit WinHttpRequest(const HttpSettings& settings) : m_settings(settings) {}

    HttpError open(HINTERNET connection, const std::string& path) {
        Handle handle(WinHttpOpenRequest(connection, L"GET", widenBytes(path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, m_settings.useTls ? WINHTTP_FLAG_SECURE : 0));
        DWORD_PTR context = m_handle.context();
        if (!handle || !WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)) ||
            WinHttpSetStatusCallback(handle.get(), &onStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
                WINHTTP_INVALID_STATUS_CALLBACK) {
            return lastError();
        }
        m_handle.adopt(std::move(handle));
        // WinHTTP would take the headers and the client certificate to whichever host a redirection names.
        DWORD feature = WINHTTP_DISABLE_REDIRECTS;
        return setOption(WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));
    }

    HttpError setClientCertificate(const CertificatePtr& certificate) override {
        if (!m_settings.useTls) {
            return HttpError::None;
        }
        if (!certificate) {
            return setOption(WINHTTP_OPTION_CLIENT_CERT_CONTEXT, nullptr, 0);
        }
        const PCCERT_CONTEXT context = static_cast<const SystemCertificate&>(*certificate).context();
        return setOption(WINHTTP_OPTION_CLIENT_CERT_CONTEXT, const_cast<CERT_CONTEXT*>(context), sizeof(*context));
    }

    HttpError askForUpgrade() override { return setOption(WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0); }

    HttpError send(const std::string& headers) override {
        const auto start = [&] {
            const std::wstring& lines = m_handle.exchange().headers = widenBytes(headers);
            return WinHttpSendRequest(m_handle.get(), lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : lines.c_str(),
                                      lines.size(), WINHTTP_NO_REQUEST_DATA, 0, 0, m_handle.context());
        };
        return step(start).error;
    }

    HttpResult<std::int32_t> receiveResponse() override {
        const HttpError error = step([&] { return WinHttpReceiveResponse(m_handle.get(), nullptr); }).error;
        if (error != HttpError::None) {
            return {error};
        }
        const std::optional<DWORD> status = queryNumber(WINHTTP_QUERY_STATUS_CODE);
        return {.value = status ? static_cast<std::int32_t>(*status) : -1};
    }

    HttpResult<std::span<const std::uint8_t>> read() override {
        const Completion available = step([&] { return WinHttpQueryDataAvailable(m_handle.get(), nullptr); });
        if (available.error != HttpError::None) {
            return {available.error};
        }
        if (available.size == 0) {
            // WinHTTP takes a connection that ends early for the end of the body.
            const bool isWhole = m_bodySize >= queryNumber(WINHTTP_QUERY_CONTENT_LENGTH).value_or(0);
            return {isWhole ? HttpError::None : HttpError::Connection};
        }

        std::vector<std::uint8_t>& incoming = m_handle.exchange().incoming;
        incoming.resize(std::min<std::size_t>(available.size, kLargestRead));
        const Completion chunk =
            step([&] { return WinHttpReadData(m_handle.get(), incoming.data(), incoming.size(), nullptr); });
        if (chunk.error != HttpError::None) {
            return {chunk.error};
        }
        if (chunk.size == 0) {
            return {HttpError::InvalidResponse};
        }
        m_bodySize += chunk.size;
        return {.value = std::span(incoming).first(chunk.size)};
    }

    HttpResult<std::unique_ptr<Websocket>> completeUpgrade() override {
        // Not every WinHTTP looks beyond the status.
        if (!hasHeader(WINHTTP_QUERY_UPGRADE)) {
            return {HttpError::InvalidResponse};
        }
        auto websocket = std::make_unique<WinHttpWebsocket>(m_settings);
        if (const HttpError error = websocket->upgrade(m_handle.get()); error != HttpError::None) {
            return {error};
        }
        return {.value = std::move(websocket)};
    }

private:
    template <class Start>
    Completion step(Start start) {
        return m_handle.perform(Operation::Send, m_settings.stepTimeout, m_settings.stop,
                                [&] { return errorUnless(start()); });
    }

    HttpError setOption(DWORD option, void* value, DWORD size) {
        return HttpError{errorUnless(WinHttpSetOption(m_handle.get(), option, value, size))};
    }

    bool hasHeader(DWORD header) const {
        DWORD size = 0;
        return errorUnless(WinHttpQueryHeaders(m_handle.get(), header, WINHTTP_HEADER_NAME_BY_INDEX,
                                               WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX)) !=
               ERROR_WINHTTP_HEADER_NOT_FOUND;
    }

    std::optional<DWORD> queryNumber(DWORD header) const {
        DWORD number = 0;
        DWORD size = sizeof(number);
        if (!WinHttpQueryHeaders(m_handle.get(), header | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                                 &number, &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        return number;
    }

    const HttpSettings& m_settings;
    AsyncHandle m_handle;
    std::uint64_t m_bodySize = 0;
};

class WinHttpSession final : public HttpSession {
public:
    WinHttpSession(HttpSettings settings, Handle session, Handle connection)
        : m_settings(std::move(settings)), m_session(std::move(session)), m_connection(std::move(connection)) {}

    HttpResult<std::unique_ptr<HttpRequest>> openRequest(const std::string& path) override {
        auto request = std::make_unique<WinHttpRequest>(m_settings);
        if (const HttpError error = request->open(m_connection.get(), path); error != HttpError::None) {
            return {error};
        }
        return {.value = std::move(request)};
    }

private:
    const HttpSettings m_settings;
    const Handle m_session;
    const Handle m_connection;
};

}  // namespace

HttpResult<std::unique_ptr<HttpSession>> openHttpSession(HttpSettings settings) {
    Handle session(WinHttpOpen(widenBytes(settings.userAgent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) {
        return {lastError()};
    }
    const INTERNET_PORT port = settings.useTls ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    Handle connection(WinHttpConnect(session.get(), widenBytes(settings.host).c_str(), port, 0));
    if (!connection) {
        return {lastError()};
    }
    return {.value = std::make_unique<WinHttpSession>(std::move(settings), std::move(session), std::move(connection))};
}

}  // namespace platform
