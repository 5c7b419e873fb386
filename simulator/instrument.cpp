#include "simulator/instrument.h"

#include <utility>

namespace sim {
namespace {

constexpr std::size_t kRequestsKept = 256;
constexpr std::uint32_t kLargestDownload = 256 << 20;
constexpr std::size_t kBulkySize = 64 << 10;

constexpr std::string_view kMeasurement =
    R"(<Data><MeasureValue Name="Sample">)"
    R"(<ScaleValue Name="L" Value="53.24" /><ScaleValue Name="a" Value="80.09" /><ScaleValue Name="b" Value="67.20" />)"
    R"(<Spectrum Name="Reflectance" StartValue="400" Resolution="100">)"
    R"(<Float Value="0.04" /><Float Value="0.05" /><Float Value="0.61" /><Float Value="0.88" />)"
    R"(</Spectrum></MeasureValue></Data>)";

Frame replyTo(const Frame& request, Payload payload = {}) {
    return {.source = request.destination,
            .destination = request.source,
            .command = request.command,
            .payload = std::move(payload)};
}

std::string announcement(const Frame& request, std::uint32_t milliseconds) {
    Frame frame = replyTo(request);
    frame.kind = kTimeoutMessageKind;
    frame.timeoutMs = milliseconds;
    return encode(frame);
}

bool isDownload(const Frame& request) {
    const Payload& payload = request.payload;
    return request.command == kDownload && !payload.isXml && payload.bytes.size() == sizeof(std::uint32_t) &&
           fromLittleEndian32(payload.bytes) <= kLargestDownload;
}

bool isBulky(const Frame& request) {
    const std::string& bytes = request.payload.bytes;
    return (isDownload(request) ? fromLittleEndian32(bytes) : bytes.size()) >= kBulkySize;
}

Payload builtInAnswer(const Frame& request) {
    if (request.payload.isXml) {
        return commandResult(request, request.command == kMeasure ? kMeasurement : "");
    }
    if (isDownload(request)) {
        return binary(pattern(fromLittleEndian32(request.payload.bytes)));
    }
    if (request.command == kUpload) {
        return binary(littleEndian32(static_cast<std::uint32_t>(request.payload.bytes.size())));
    }
    return request.payload;
}

}  // namespace

std::string pattern(std::size_t size) {
    constexpr std::size_t kPeriod = 251;  // a prime, so no buffer size is a multiple of it
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i % kPeriod);
    }
    return bytes;
}

Payload commandResult(const Frame& request, std::string_view content) {
    std::string document = R"(<?xml version="1.0" encoding="UTF-8" ?>)";
    document += "<CommandResult Id=\"" + std::to_string(request.command);
    document += "\" SourceId=\"" + std::to_string(request.destination);
    document += "\" DestinationId=\"" + std::to_string(request.source) + "\">";
    document += content;
    document += "</CommandResult>";
    return xml(std::move(document));
}

void Instrument::connect(Link link) {
    const std::lock_guard receiving(m_receiveLock);
    const std::lock_guard linking(m_linkLock);
    m_reader = {};
    m_link = std::move(link);
}

void Instrument::disconnect() {
    const std::lock_guard linking(m_linkLock);
    m_link = {};
}

void Instrument::receive(std::string_view bytes) {
    const std::lock_guard receiving(m_receiveLock);
    {
        const std::lock_guard state(m_stateLock);
        m_reader.trustRawPayloads(m_behaviour.hurries);
    }
    while (const std::optional<Frame> request = m_reader.read(bytes)) {
        serve(*request);
    }
}

void Instrument::setHandler(Handler handler) {
    const std::lock_guard state(m_stateLock);
    m_behaviour.handler = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
}

void Instrument::setFault(Fault fault) {
    const std::lock_guard state(m_stateLock);
    m_behaviour.fault = fault;
}

void Instrument::setAnnouncedTime(std::chrono::milliseconds time) {
    const std::lock_guard state(m_stateLock);
    m_behaviour.announcedMs = static_cast<std::uint32_t>(time.count());
}

void Instrument::hurry() {
    const std::lock_guard state(m_stateLock);
    m_behaviour.hurries = true;
}

bool Instrument::sendEvent(std::uint32_t id, Payload payload) {
    return sendBytes(encode({.command = id | kEventBit, .payload = std::move(payload)}));
}

bool Instrument::sendAnswer(const Frame& request, Payload payload) {
    return sendBytes(encode(replyTo(request, std::move(payload))));
}

bool Instrument::sendBytes(std::string_view bytes) {
    const std::lock_guard linking(m_linkLock);
    return m_link.write && m_link.write(bytes);
}

std::vector<Frame> Instrument::requests() const {
    const std::lock_guard state(m_stateLock);
    return {m_requests.begin(), m_requests.end()};
}

std::size_t Instrument::requestCount() const {
    const std::lock_guard state(m_stateLock);
    return m_requestCount;
}

bool Instrument::waitForRequests(std::size_t count, std::chrono::milliseconds patience) const {
    std::unique_lock state(m_stateLock);
    return m_requestArrived.wait_for(state, patience, [&] { return m_requestCount >= count; });
}

std::size_t Instrument::damagedFrames() const {
    const std::lock_guard receiving(m_receiveLock);
    return m_reader.damagedFrames();
}

// Lists the request and settles how it is treated, in one step: whoever has seen it arrive may change the
// behaviour for the next.
Instrument::Behaviour Instrument::admit(const Frame& request) {
    const std::lock_guard state(m_stateLock);
    if (!m_behaviour.hurries) {
        if (m_requests.size() == kRequestsKept) {
            m_requests.pop_front();
        }
        m_requests.push_back(request);
    }
    ++m_requestCount;
    m_requestArrived.notify_all();
    return m_behaviour;
}

void Instrument::serve(const Frame& request) {
    const auto [handler, fault, announcedMs, hurries] = admit(request);
    if (fault == Fault::Silence) {
        return;
    }
    if (fault == Fault::Garbage) {
        sendBytes("These bytes are long enough for a header, but they are none.");
        return;
    }

    // The announcement shares a write with the answer only when that is sure to be ready at once.
    std::string unsent = fault == Fault::NoAnnouncement ? "" : announcement(request, announcedMs);
    if (!unsent.empty() && (handler || fault == Fault::NoAnswer || isBulky(request))) {
        sendBytes(std::exchange(unsent, {}));
    }
    if (fault == Fault::NoAnswer) {
        return;
    }

    std::string_view answer = encodeAnswer(request, handler.get());
    if (fault == Fault::StallMidFrame || fault == Fault::HangUpMidFrame) {
        answer.remove_suffix(answer.size() / 2);
    }
    if (fault == Fault::BadCrc) {
        unsent += answer;
        unsent.back() ^= 1;
        sendBytes(unsent);
    } else {
        sendBytes(unsent.empty() ? answer : std::string_view(unsent += answer));
    }
    if (fault == Fault::HangUpMidFrame) {
        dropLink();
    }
}

// A download that is asked for again is not built again, so that a benchmark measures the other end.
std::string_view Instrument::encodeAnswer(const Frame& request, const Handler* handler) {
    std::string download = handler == nullptr && isDownload(request) ? encode(request) : "";
    if (download.empty() || download != m_download) {
        m_answer = encode(replyTo(request, handler != nullptr ? (*handler)(request) : builtInAnswer(request)));
        m_download = std::move(download);
    }
    return m_answer;
}

void Instrument::dropLink() {
    const std::lock_guard linking(m_linkLock);
    std::exchange(m_link, {}).hangUp();
}

}  // namespace sim
