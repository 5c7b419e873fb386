#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol.h"
#include "protocol/protocol_data_handler.h"
#include "protocol/protocol_header_qor3.h"
#include "runtime/os/condition.h"
#include "runtime/os/sem.h"
#include "runtime/os/timer.h"
#include "runtime/text/crc16.h"

class CProtocolConverter;

// The Qor3 engine of one connection. It writes frames, cuts frames out of what the link reads, and matches
// them with the one request that waits: an instrument first announces in a timeout message how long it needs,
// and then answers. After an error, and after a frame that nobody takes, the receiver pauses and discards what
// arrives, because nothing in the stream marks the start of the next frame.
//
// The link's reader, the callers and the engine's own timer thread meet here. Every operation may be called
// from any thread, but all calls have returned before the engine is destroyed.
//
// Lock order: "SendDataTimerSync", m_lock, "SendReceiveSync", then whatever the callbacks take.
// - A write holds "SendDataTimerSync" alone, so a link that blocks holds up no other operation.
// - The callbacks run under m_lock, on the reader's or the timer's thread. They may call GetMessage and
//   GetReceiveIds and nothing else, and must not wait for a thread that may be calling the engine.
// - A wait's outcome is decided and reported within one hold of m_lock. So it has exactly one outcome, and
//   when StartResponseWait returns, every outcome of an earlier request has been reported.
// - Only the destructor waits for the timer's thread. The timer is a mere alarm clock: what is due when it rings
//   is read from m_deadline, so a ring that was meant for an earlier wait does nothing.
class CProtocolQor3 final : public IProtocol {
public:
    static constexpr std::uint32_t kDefaultAnswerTimeoutMs = 10000;

    struct T_FrameIds {
        std::uint32_t SourceId = 0;
        std::uint32_t DestinationId = 0;
        std::uint32_t CommandId = kNoCommandId;

        bool operator==(const T_FrameIds&) const = default;
    };

    CProtocolQor3();
    ~CProtocolQor3() override;

    bool Receive(ByteSpan bytes) override;
    bool GetMessage(const CLockedPtr<InternalMessage>& message) override;
    // Whatever its result, the time-out of an active wait runs from its end.
    bool Send(const CLockedPtr<InternalMessage>& message) override;
    void SetSendFunction(void* context, ProtocolSendFunction function) override;
    void SetReceiveCallback(void* context, ProtocolReceiveCallback function) override;
    void SetTimeoutCallback(void* context, ProtocolTimeoutCallback function) override;
    void SetLinkType(E_LinkType linkType) override;
    void SetName(std::string_view name) override;
    void ResetReceiver() override;

    // For a link whose reader serves other links too: Receive then matches a frame at once, where it would
    // otherwise wait for the request to be written. An announced time runs from the end of that write either way.
    void SetReaderShared();

    // Arms the wait for an answer with these ids, which are the request's with source and destination swapped;
    // Send must follow. A time-out of 0 means the default. Without `activate` nothing is armed.
    // False while another wait is active, as one that met a damaged frame is until the end of that pause. Blocks
    // through the pause after a frame with kErrorCommandId. Any other pause lasts until the new wait times out.
    bool StartResponseWait(std::uint32_t sourceId, std::uint32_t destinationId, std::uint32_t commandId,
                           bool activate = true, std::uint32_t timeoutMs = kDefaultAnswerTimeoutMs);

    // Whether a wait is active and has yet to have its outcome.
    bool IsAnswerPending() const;
    // Ends the wait without a report. True when its answer was pending: the outcome is then the caller's to give.
    bool ClearResponseWait();

    // Those of the frame being received or else of the last one; the defaults while a header is incomplete.
    T_FrameIds GetReceiveIds() const;

private:
    enum class State { FrameStart, Header, Payload, Trailer, FrameComplete, Paused };

    struct ResponseWait {
        T_FrameIds expected;
        std::uint32_t timeoutMs;
        bool announced = false;  // the timeout message has come
        bool failed = false;     // a damaged frame was its outcome, and it ends silently with the pause
    };

    template <class Function>
    struct Callback {
        void* context = nullptr;
        Function function = nullptr;
    };

    // The receiver, all under m_lock. A step returns how many bytes it took.
    void StartFrame();
    std::size_t ReceiveHeader(ByteSpan bytes);
    std::size_t ReceivePayload(ByteSpan bytes);
    std::size_t ReceiveTrailer(ByteSpan bytes);
    bool SetUpConverter();
    void Restart();
    void Deliver();
    void Fail(E_Error code, const ErrorArgs& args = {});
    void DropPayload();
    void Pause(std::uint32_t milliseconds);
    void InvokeReceiveCallback(E_ReceiveEvent event, E_Error code, const ErrorArgs& args = {});

    // What becomes of a complete frame. These let go of `lock` while they wait for the link.
    void Dispose(CSemGuard& lock);
    void AwaitEndOfWrite(CSemGuard& lock);
    void ApplyNoWaitRule(CSemGuard& lock);

    // The wait and the timer, all under m_lock.
    void MatchFrame();
    void AcceptTimeoutMessage();
    void EndWait();
    void HoldBackRequests();
    void SetDeadline(std::uint32_t milliseconds);
    void ClearDeadline();
    void OnResponseTimeout();
    void OnPauseElapsed();
    static void OnTimer(void* context);

    CSem m_sendDataTimerSync{"SendDataTimerSync", E_SemType::Binary};  // held while a frame is written
    CSem m_sendReceiveSync{"SendReceiveSync", E_SemType::Binary};      // the gate that new requests pass
    mutable CLockSem m_lock;                                           // guards all that follows

    State m_state = State::FrameStart;
    CProtocolHeaderQor3 m_header;
    CCrc16Qor m_crc;
    std::size_t m_trailerCount = 0;
    std::unique_ptr<CProtocolConverter> m_converter;
    CProtocolDataHandlerQor3 m_dataHandler{m_header};
    std::string m_name;  // tells the engines apart in a crash dump

    std::optional<ResponseWait> m_wait;
    CSemGuard m_requestsHeldBack;  // holds the gate through a pause that they must not disturb
    bool m_readerShared = false;
    bool m_writing = false;             // Send has yet to start the time-out
    Deadline m_deadline = kNoDeadline;  // of the answer if one is pending, else of the pause

    Callback<ProtocolSendFunction> m_send;
    Callback<ProtocolReceiveCallback> m_onReceive;
    Callback<ProtocolTimeoutCallback> m_onTimeout;

    CNonSystemTimer m_timer{"CallbackTimerTimeout"};  // last, so that its thread has ended before the other members go
};
