#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/frame.h"

namespace sim {

// The commands that an instrument knows by itself. Any other XML command gets an empty "CommandResult", and any
// other binary one is echoed.
inline constexpr std::uint32_t kMeasure = 100;   // XML: a "MeasureValue" with three scale values and a spectrum
inline constexpr std::uint32_t kEcho = 200;      // binary: the request's payload
inline constexpr std::uint32_t kDownload = 201;  // binary: pattern(n), for a payload of littleEndian32(n)
inline constexpr std::uint32_t kUpload = 202;    // binary: littleEndian32 of the size of the request's payload

// `size` bytes in which a lost or repeated block shows.
std::string pattern(std::size_t size);

// The document that answers the XML command `request`, with `content` inside its root element.
Payload commandResult(const Frame& request, std::string_view content = {});

// What an instrument does wrong when a request arrives.
enum class Fault {
    None,
    Silence,         // nothing at all
    NoAnswer,        // announces its answer time and leaves it at that
    NoAnnouncement,  // answers without the timeout message
    BadCrc,          // announces, then answers with a wrong CRC
    Garbage,         // sends bytes that are no frame
    StallMidFrame,   // announces and sends half of the answer
    HangUpMidFrame,  // the same, then hangs up
};

// An instrument without a transport: bytes go in through receive() and come out through its link. It has no
// thread of its own. All operations may be called from any thread.
class Instrument {
public:
    // Neither function may call back into the instrument.
    struct Link {
        // Takes all of `bytes` or returns false. Never called twice at once.
        std::function<bool(std::string_view bytes)> write;
        std::function<void()> hangUp = [] {};
    };
    // Runs inside receive(), between the announcement and the answer. It may send, and it may take its time.
    using Handler = std::function<Payload(const Frame& request)>;

    // For the transport. A new link starts with a fresh receiver, and after disconnect() the old one is not used.
    void connect(Link link);
    void disconnect();
    // Answers every request that `bytes` complete before it returns.
    void receive(std::string_view bytes);

    // Answers in place of the built-in commands; an empty handler brings them back.
    void setHandler(Handler handler);
    // Holds for every request from now on.
    void setFault(Fault fault);
    void setAnnouncedTime(std::chrono::milliseconds time);
    // For benchmarks: keeps no requests, and checks no CRC of a raw payload.
    void hurry();

    // Each is false when there is no link or the write failed.
    bool sendEvent(std::uint32_t id, Payload payload);       // sets kEventBit in `id`
    bool sendAnswer(const Frame& request, Payload payload);  // without an announcement: completes Fault::NoAnswer
    bool sendBytes(std::string_view bytes);

    // The newest requests, oldest first. A request is listed before anything is sent in reply.
    std::vector<Frame> requests() const;
    std::size_t requestCount() const;
    // False when fewer than `count` requests have arrived in all by the end of `patience`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(60)) const;
    // Frames on the present link that were dropped for their header or their CRC.
    std::size_t damagedFrames() const;

private:
    struct Behaviour {
        std::shared_ptr<const Handler> handler;
        Fault fault = Fault::None;
        std::uint32_t announcedMs = 30000;
        bool hurries = false;
    };

    Behaviour admit(const Frame& request);
    void serve(const Frame& request);
    std::string_view encodeAnswer(const Frame& request, const Handler* handler);
    void dropLink();

    // Locks are taken in the order of their declaration.
    mutable std::mutex m_receiveLock;
    FrameReader m_reader;    // guarded by m_receiveLock
    std::string m_answer;    // the last answer, encoded; guarded by m_receiveLock
    std::string m_download;  // the encoded request when that answer was a download; guarded by m_receiveLock

    std::mutex m_linkLock;
    Link m_link;  // guarded by m_linkLock

    mutable std::mutex m_stateLock;
    mutable std::condition_variable m_requestArrived;
    Behaviour m_behaviour;           // guarded by m_stateLock
    std::deque<Frame> m_requests;    // guarded by m_stateLock
    std::size_t m_requestCount = 0;  // guarded by m_stateLock
};

}  // namespace sim
