// The only translation unit that includes Beast and Asio, which are slow to compile.
#include "platform/https.h"

#include <netdb.h>

// Threads meet only under mutexes here, so Asio can do without its fences, which ThreadSanitizer cannot follow.
#define BOOST_ASIO_DISABLE_FENCED_BLOCK
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <array>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/owned.h"
#include "platform/posix/system_certificate.h"

namespace platform {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;
using std::chrono::milliseconds;

constexpr unsigned kHttp11 = 11;
constexpr std::size_t kBodyChunkSize = 8192;
// A quiet websocket is pinged after half of this time, which keeps firewalls open and finds a dead peer.
constexpr std::chrono::seconds kIdleTimeout{60};

// A value that one thread hands to another. The first that is set counts.
template <class T>
class Handover {
public:
    void set(T value) {
        const std::lock_guard lock(m_mutex);
        if (!m_value) {
            m_value = std::move(value);
            m_changed.notify_all();
        }
    }

    HttpError waitFor(milliseconds timeout, const std::stop_token& stop) {
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, stop, timeout, [this] { return m_value.has_value(); })) {
            return HttpError::None;
        }
        return stop.stop_requested() ? HttpError::Cancelled : HttpError::Timeout;
    }

    T take() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_value.has_value(); });
        return std::move(*m_value);
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::optional<T> m_value;  // guarded by m_mutex
};

using Endpoints = std::vector<tcp::endpoint>;

Endpoints lookUp(const std::string& host, const char* port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* first = nullptr;
    if (getaddrinfo(host.c_str(), port, &hints, &first) != 0) {
        return {};
    }
    const Owned<addrinfo, freeaddrinfo> owner(first);
    Endpoints endpoints;
    for (const addrinfo* address = first; address != nullptr; address = address->ai_next) {
        std::memcpy(endpoints.emplace_back().data(), address->ai_addr, address->ai_addrlen);
    }
    return endpoints;
}

// A name lookup cannot be interrupted, so it has a thread of its own, which may be left behind. Its code
// stays, because this build of the library is never unloaded.
HttpResult<Endpoints> resolve(const HttpSettings& settings) {
    const auto found = std::make_shared<Handover<Endpoints>>();
    const auto body = [found, host = settings.host, port = settings.useTls ? "443" : "80"] {
        try {
            found->set(lookUp(host, port));
        } catch (const std::bad_alloc&) {
            found->set({});
        }
    };
    std::thread thread;
    try {
        thread = std::thread(body);
    } catch (const std::system_error&) {
        return {HttpError::OutOfMemory};
    }
    if (const HttpError error = found->waitFor(settings.stepTimeout, settings.stop); error != HttpError::None) {
        thread.detach();
        return {error};
    }
    thread.join();
    Endpoints endpoints = found->take();
    return {endpoints.empty() ? HttpError::NameNotResolved : HttpError::None, std::move(endpoints)};
}

// A TCP connection with or without TLS as one stream type, so that Beast is instantiated once. OpenSSL never
// touches the socket, and Asio's writes raise no SIGPIPE.
class Transport {
public:
    using executor_type = tcp::socket::executor_type;

    Transport(asio::io_context& io, asio::ssl::context& context, bool useTls) : m_tls(io, context), m_useTls(useTls) {}

    executor_type get_executor() { return m_tls.get_executor(); }
    tcp::socket& next_layer() { return m_tls.next_layer(); }
    asio::ssl::stream<tcp::socket>& tls() { return m_tls; }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        if (m_useTls) {
            m_tls.async_read_some(buffers, std::forward<Handler>(handler));
        } else {
            next_layer().async_read_some(buffers, std::forward<Handler>(handler));
        }
    }

    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        if (m_useTls) {
            m_tls.async_write_some(buffers, std::forward<Handler>(handler));
        } else {
            next_layer().async_write_some(buffers, std::forward<Handler>(handler));
        }
    }

    // Ends every operation under way.
    void drop() {
        error_code ignored;
        next_layer().close(ignored);
    }

private:
    asio::ssl::stream<tcp::socket> m_tls;
    const bool m_useTls;
};

// Beast calls this once both close frames have passed. Nothing is left to wait for then.
template <class Handler>
void async_teardown(boost::beast::role_type /*role*/, Transport& transport, Handler&& handler) {
    transport.drop();
    asio::post(transport.get_executor(),
               boost::beast::bind_front_handler(std::forward<Handler>(handler), error_code()));
}

HttpError toHttpError(const error_code& error) {
    if (!error) {
        return HttpError::None;
    }
    if (error == asio::error::operation_aborted) {
        return HttpError::Cancelled;
    }
    if (error == boost::beast::error::timeout) {
        return HttpError::Timeout;
    }
    if (error.category() == asio::error::get_ssl_category()) {
        return HttpError::SecureFailure;
    }
    const bool endedEarly = error == http::error::end_of_stream || error == http::error::partial_message;
    const bool isMalformed = error.category() == make_error_code(http::error::bad_status).category() ||
                             error.category() == make_error_code(websocket::error::closed).category();
    return isMalformed && !endedEarly ? HttpError::InvalidResponse : HttpError::Connection;
}

HttpError verificationError(long result) {
    switch (result) {
        case X509_V_OK: return HttpError::None;
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED: return HttpError::CertificateDate;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return HttpError::CertificateName;
        case X509_V_ERR_CERT_REVOKED: return HttpError::CertificateRevoked;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_INVALID_CA: return HttpError::CertificateAuthority;
        default: return HttpError::SecureFailure;
    }
}

// One connection and the thread that works on it. Beast's streams are not thread-safe, so every operation is
// started and completed on that thread while its caller waits.
class Link {
public:
    using Stream = websocket::stream<Transport, /*deflateSupported=*/false>;
    using Done = Handover<HttpError>;

    Link(asio::ssl::context& context, bool useTls) : m_stream(m_io, context, useTls), m_thread([this] { run(); }) {}
    ~Link() {
        m_io.stop();
        m_thread.join();
    }

    Stream& stream() { return m_stream; }
    Transport& transport() { return m_stream.next_layer(); }

    // Has `start` begin an operation that ends by setting its argument, and waits for that.
    template <class Start>
    HttpError perform(std::optional<milliseconds> timeout, const std::stop_token& stop, Start start) {
        if (stop.stop_requested()) {
            return HttpError::Cancelled;
        }
        const auto done = std::make_shared<Done>();
        // An operation that lack of memory destroys half-way ends the wait when its last handler goes.
        std::shared_ptr<Done> forHandlers(done.get(), [done](Done*) { done->set(HttpError::OutOfMemory); });
        asio::post(m_io, [this, &start, forHandlers = std::move(forHandlers)] {
            if (m_dropped) {
                forHandlers->set(HttpError::Cancelled);
            } else {
                start(forHandlers);
            }
        });
        const HttpError gaveUp = timeout ? done->waitFor(*timeout, stop) : HttpError::None;
        if (gaveUp != HttpError::None) {
            drop();
        }
        // Even one that was given up must end first: it uses the caller's buffers.
        const HttpError result = done->take();
        return gaveUp != HttpError::None ? gaveUp : result;
    }

    // Ends every operation, now and later.
    void drop() {
        asio::post(m_io, [this] {
            m_dropped = true;
            transport().drop();
        });
    }

private:
    void run() {
        const auto work = asio::make_work_guard(m_io);
        while (!m_io.stopped()) {
            try {
                m_io.run();
            } catch (const std::exception&) {
                m_dropped = true;
                transport().drop();
            }
        }
    }

    asio::io_context m_io;
    Stream m_stream;
    bool m_dropped = false;  // only for m_thread
    std::thread m_thread;
};

// A completion handler that ends the wait with the operation's error.
auto report(std::shared_ptr<Link::Done> done) {
    return [done = std::move(done)](const error_code& error, auto&&... /*results*/) { done->set(toHttpError(error)); };
}

class BeastWebsocket final : public Websocket {
public:
    BeastWebsocket(const HttpSettings& settings, std::unique_ptr<Link> link)
        : m_settings(settings), m_link(std::move(link)) {}

    HttpError send(std::span<const std::uint8_t> bytes, bool endsMessage) override {
        return m_link->perform(m_settings.stepTimeout, m_settings.stop, [&](const auto& done) {
            if (!m_link->stream().is_open()) {
                done->set(HttpError::InvalidOperation);
                return;
            }
            m_link->stream().async_write_some(endsMessage, asio::buffer(bytes.data(), bytes.size()), report(done));
        });
    }

    HttpResult<Piece> receive(std::span<std::uint8_t> buffer) override {
        Piece piece;
        const HttpError result = m_link->perform(std::nullopt, {}, [&](const auto& done) {
            const auto onRead = [this, &piece, done](const error_code& error, std::size_t size) {
                if (error == websocket::error::closed) {
                    m_peerClosed = true;
                    done->set(HttpError::None);
                    return;
                }
                piece = {size, m_link->stream().is_message_done()};
                done->set(toHttpError(error));
            };
            m_link->stream().async_read_some(asio::buffer(buffer.data(), buffer.size()), onRead);
        });
        return {result, piece};
    }

    HttpError close(milliseconds timeout) override {
        const HttpError result = m_link->perform(timeout, {}, [&](const auto& done) {
            if (!m_link->stream().is_open()) {
                done->set(m_peerClosed ? HttpError::None : HttpError::InvalidOperation);
                return;
            }
            m_link->stream().async_close(websocket::close_code::normal, report(done));
        });
        m_link->drop();
        return result;
    }

private:
    const HttpSettings& m_settings;
    bool m_peerClosed = false;  // only for the link's thread
    const std::unique_ptr<Link> m_link;
};

void addHeaders(http::fields& fields, std::string_view lines) {
    while (!lines.empty()) {
        const std::string_view line = lines.substr(0, lines.find("\r\n"));
        lines.remove_prefix(std::min(line.size() + 2, lines.size()));
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            fields.set(line.substr(0, colon), line.substr(colon + 1));
        }
    }
}

class BeastRequest final : public HttpRequest {
public:
    BeastRequest(const HttpSettings& settings, asio::ssl::context& context, const std::string& path)
        : m_settings(settings),
          m_request(http::verb::get, path, kHttp11),
          m_link(std::make_unique<Link>(context, settings.useTls)) {
        m_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    }

    HttpError setClientCertificate(const CertificatePtr& certificate) override {
        if (!m_settings.useTls || !certificate) {
            return HttpError::None;
        }
        const bool presented = static_cast<const SystemCertificate&>(*certificate).presentOn(ssl());
        return presented ? HttpError::None : HttpError::NoPrivateKey;
    }

    HttpError askForUpgrade() override {
        m_isUpgrade = true;
        return HttpError::None;
    }

    HttpError send(const std::string& headers) override {
        try {
            m_request.set(http::field::host, m_settings.host);
            m_request.set(http::field::user_agent, m_settings.userAgent);
            addHeaders(m_request, headers);
        } catch (const std::length_error&) {
            return HttpError::InvalidParameter;
        }
        HttpError error = connect();
        if (error == HttpError::None && m_settings.useTls) {
            error = shakeHands();
        }
        // Beast sends an upgrade and reads its response in one operation, which receiveResponse() starts.
        if (error != HttpError::None || m_isUpgrade) {
            return error;
        }
        m_request.keep_alive(false);
        return step([&](const auto& done) { http::async_write(m_link->transport(), m_request, report(done)); });
    }

    HttpResult<std::int32_t> receiveResponse() override {
        if (m_isUpgrade) {
            return upgrade();
        }
        const HttpError error = step(
            [&](const auto& done) { http::async_read_header(m_link->transport(), m_input, m_parser, report(done)); });
        return {error, static_cast<std::int32_t>(m_parser.get().result_int())};
    }

    HttpResult<std::span<const std::uint8_t>> read() override {
        http::buffer_body::value_type& body = m_parser.get().body();
        body.data = m_chunk.data();
        body.size = m_chunk.size();
        while (!m_parser.is_done() && body.size == m_chunk.size()) {
            const HttpError result = step([&](const auto& done) {
                http::async_read_some(m_link->transport(), m_input, m_parser, [done](error_code error, std::size_t) {
                    done->set(error == http::error::need_buffer ? HttpError::None : toHttpError(error));
                });
            });
            if (result != HttpError::None) {
                return {result};
            }
        }
        return {.value = std::span(m_chunk).first(m_chunk.size() - body.size)};
    }

    HttpResult<std::unique_ptr<Websocket>> completeUpgrade() override {
        if (!m_isUpgraded) {
            return {HttpError::InvalidResponse};
        }
        return {.value = std::make_unique<BeastWebsocket>(m_settings, std::move(m_link))};
    }

private:
    template <class Start>
    HttpError step(Start start) {
        return m_link->perform(m_settings.stepTimeout, m_settings.stop, start);
    }

    SSL* ssl() { return m_link->transport().tls().native_handle(); }

    HttpError connect() {
        if (m_settings.stop.stop_requested()) {
            return HttpError::Cancelled;
        }
        const HttpResult<Endpoints> endpoints = resolve(m_settings);
        if (endpoints.error != HttpError::None) {
            return endpoints.error;
        }
        tcp::socket& socket = m_link->transport().next_layer();
        const HttpError result = step([&](const auto& done) {
            asio::async_connect(socket, endpoints.value, [&socket, done](const error_code& error, const auto&) {
                error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                done->set(toHttpError(error));
            });
        });
        return result == HttpError::Connection ? HttpError::CannotConnect : result;
    }

    HttpError shakeHands() {
        const char* host = m_settings.host.c_str();
        error_code addressError;
        asio::ip::make_address(host, addressError);
        // A host that does not parse as an address is a name, and only a name may go out as the server name.
        const bool isName = static_cast<bool>(addressError);
        if (SSL_set1_host(ssl(), host) != 1 || (isName && SSL_set_tlsext_host_name(ssl(), host) != 1)) {
            return HttpError::SecureFailure;
        }
        return step([&](const auto& done) {
            m_link->transport().tls().async_handshake(asio::ssl::stream_base::client, [this, done](error_code error) {
                const HttpError refusal = verificationError(SSL_get_verify_result(ssl()));
                done->set(refusal != HttpError::None ? refusal : toHttpError(error));
            });
        });
    }

    HttpResult<std::int32_t> upgrade() {
        Link::Stream& stream = m_link->stream();
        websocket::response_type response;
        const HttpError result = step([&](const auto& done) {
            stream.binary(true);
            stream.auto_fragment(false);
            stream.read_message_max(0);
            stream.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), kIdleTimeout, true});
            stream.set_option(websocket::stream_base::decorator([this](websocket::request_type& request) {
                for (const auto& field : m_request) {
                    request.set(field.name_string(), field.value());
                }
            }));
            stream.async_handshake(response, m_settings.host, m_request.target(), [this, done](error_code error) {
                m_isUpgraded = !error;
                // A response that is no proper upgrade is a response all the same.
                done->set(error == websocket::condition::handshake_failed ? HttpError::None : toHttpError(error));
            });
        });
        return {result, static_cast<std::int32_t>(response.result_int())};
    }

    const HttpSettings& m_settings;
    http::request<http::empty_body> m_request;
    boost::beast::flat_buffer m_input;
    http::response_parser<http::buffer_body> m_parser;
    std::array<std::uint8_t, kBodyChunkSize> m_chunk{};
    bool m_isUpgrade = false;
    bool m_isUpgraded = false;
    std::unique_ptr<Link> m_link;  // last, so that its thread ends first
};

class BeastSession final : public HttpSession {
public:
    explicit BeastSession(HttpSettings settings) : m_settings(std::move(settings)) {
        SSL_CTX_set_min_proto_version(m_context.native_handle(), TLS1_2_VERSION);
        m_context.set_verify_mode(asio::ssl::verify_peer);
        m_context.set_default_verify_paths();
    }

    HttpResult<std::unique_ptr<HttpRequest>> openRequest(const std::string& path) override {
        try {
            return {.value = std::make_unique<BeastRequest>(m_settings, m_context, path)};
        } catch (const std::runtime_error&) {
            // The process is out of threads or descriptors.
            return {HttpError::OutOfMemory};
        }
    }

private:
    const HttpSettings m_settings;
    asio::ssl::context m_context{asio::ssl::context::tls_client};
};

// Every TLS context takes a reference to one object, which Asio frees at exit unless a reference is left. This one is
// never given back, since a host may exit while the library's threads still make contexts.
void keepAsioStarted() {
    using Reference = asio::ssl::detail::openssl_init<>;
    [[maybe_unused]] static const Reference* const reference = std::make_unique<Reference>().release();
}

}  // namespace

HttpResult<std::unique_ptr<HttpSession>> openHttpSession(HttpSettings settings) {
    startOpenSsl();
    keepAsioStarted();
    try {
        return {.value = std::make_unique<BeastSession>(std::move(settings))};
    } catch (const boost::system::system_error&) {
        return {HttpError::SecureFailure};
    }
}

}  // namespace platform
