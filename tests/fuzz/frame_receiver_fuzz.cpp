// Feeds the input to the frame receiver whole, byte by byte and in pieces whose lengths come from the input.

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fuzz.h"
#include "protocol/protocol_qor3.h"
#include "protocol/universal_connection.h"
#include "runtime/object/process_wide.h"
#include "runtime/rt_sys.h"

namespace {

// Everything that is compared between two ways of cutting the stream. The payload stays empty
// unless a complete message was reported.
struct Report {
    E_Error code;
    CProtocolQor3::T_FrameIds ids;
    std::string payload{};

    bool operator==(const Report&) const = default;
};

// Keeps one engine for many streams. receive() starts a wait, feeds the pieces, collects what
// record() is told and leaves the engine reset for the next call.
class Connection {
public:
    Connection() {
        m_rtSys.setUniversalConnection(std::make_unique<CUniversalConnection>());
        m_engine.SetLinkType(E_LinkType::LinkTCPIP);
        // The engine keeps this address as context, so the object must stay where it is.
        m_engine.SetReceiveCallback(this, &record);
    }

    // What is reported while a request waits for the answer to command 7.
    template <class NextLength>
    std::vector<Report> receive(ByteSpan stream, NextLength nextLength) {
        require(m_engine.StartResponseWait(11, 1, 7), "a reset engine takes a request");
        while (!stream.empty()) {
            // The length has to be at least 1, or the loop would not end.
            const std::size_t length = std::min(stream.size(), nextLength());
            m_engine.Receive(stream.first(length));
            stream = stream.subspan(length);
        }
        // True if the wait was still open. This is asked before the reset, which drops a partly
        // received frame so that it cannot run into the next stream.
        const bool unanswered = m_engine.ClearResponseWait();
        m_engine.ResetReceiver();

        // Errors and answers count as outcomes of the wait; event messages may arrive at any time
        // and leave it open.
        const auto outcomes = std::count_if(m_reports.begin(), m_reports.end(), [](const Report& report) {
            return report.code != E_Error::Ok || !isEventCommand(report.ids.CommandId);
        });
        require(unanswered == (outcomes == 0), "the wait ends with its outcome and not otherwise");
        return std::exchange(m_reports, {});
    }

private:
    static void record(void* context, E_ReceiveEvent event, E_Error code, const ErrorArgs& /*args*/) {
        auto& self = *static_cast<Connection*>(context);
        // The ids are read inside the callback, while the engine still holds those of the reported
        // frame.
        Report report{code, self.m_engine.GetReceiveIds()};
        if (event == E_ReceiveEvent::ReceiveMessageComplete) {
            const auto message = newInternalMessage();
            require(self.m_engine.GetMessage(message), "a reported frame can be fetched");
            report.payload = asText(InternalMessage::GetSegmentData(message));
            require(report.payload.size() == InternalMessage::GetSegmentSize(message), "a segment knows its size");
        }
        self.m_reports.push_back(std::move(report));
    }

    // Members are destroyed in reverse order, so the engine goes first, while the runtime and the
    // report list it may use still exist.
    CRtSys m_rtSys;
    std::vector<Report> m_reports;
    CProtocolQor3 m_engine;
};

bool timedOut(const std::vector<Report>& reports) {
    return std::any_of(reports.begin(), reports.end(),
                       [](const Report& report) { return report.code == E_Error::AnswerTimeout; });
}

}  // namespace

// A header may announce 2 GiB, over which a sanitizer spends seconds. Here such a buffer is not to be had.
void* operator new[](std::size_t size) {
    constexpr std::size_t kLargestArray = 1 << 20;
    // Arrays above 1 MiB fail as if memory had run out, so the receiver has to cope with a refused
    // buffer.
    return size <= kLargestArray ? operator new(size) : throw std::bad_alloc();
}
// Arrays come from plain operator new here, so both array forms of delete have to hand them to its
// counterpart.
void operator delete[](void* array) noexcept {
    operator delete(array);
}
void operator delete[](void* array, std::size_t /*size*/) noexcept {
    operator delete(array);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CProcessWide<Connection> connection;
    const ByteSpan stream(data, size);
    // Taken before the three runs, so that messages or buffers left over from them show up at the
    // end.
    const std::int32_t liveObjects = CExportable::GetLiveObjectCount();

    const auto whole = connection->receive(stream, [&] { return size; });
    const auto bytewise = connection->receive(stream, [] { return std::size_t{1}; });
    // Takes piece lengths from the input's end backwards, each 1 to 61: 255 gives 255 % 61 + 1 =
    // 12. Every piece uses up at least one byte, so there are at most size calls and the index
    // does not pass zero.
    const auto pieces =
        connection->receive(stream, [&, at = size]() mutable { return std::size_t{data[--at]} % 61 + 1; });

    // The input may announce a time so short that the timer cuts in.
    if (!timedOut(whole) && !timedOut(bytewise) && !timedOut(pieces)) {
        require(whole == bytewise && whole == pieces, "the reports do not depend on how the stream is cut");
    }
    require(CExportable::GetLiveObjectCount() == liveObjects, "nothing outlives a reset");
    return 0;
}
