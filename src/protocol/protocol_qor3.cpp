/*
 * Cuts the byte stream of a link into frames and pairs them with the one request that may be
 * waiting. Receive drives the states from header to trailer, and Dispose then delivers the frame,
 * matches it with m_wait or, without a wait, asks for the receiver's answer time. A request calls
 * StartResponseWait and then Send, which starts the time-out once the write has ended. One timer
 * serves both the wait and the pause after an error. m_lock has to be re-entrant, because methods
 * that hold it call others that take it again.
 */
#include "protocol/protocol_qor3.h"

#include <algorithm>

#include "protocol/protocol_converter.h"
#include "protocol/universal_connection.h"
#include "runtime/log/elm_log.h"
#include "runtime/os/clock.h"
#include "runtime/rt_sys.h"

namespace {

// How long each party waits for a semaphore.
constexpr std::int32_t kRequestGateTimeoutMs = 13000;
constexpr std::int32_t kReaderGateTimeoutMs = 3000;
constexpr std::int32_t kWriterWriteTimeoutMs = 3001;
constexpr std::int32_t kReaderWriteTimeoutMs = 3000;

// CreateProtocolConverter() makes a converter that keeps a received document as its text, not as data objects.
constexpr E_ConverterFormat kReceivedDocumentFormat = E_ConverterFormat::FormatExportable;

constexpr std::uint32_t kPauseMs = 3000;
// Fits into kRequestGateTimeoutMs: a request that comes at the start of such a pause waits 4,500
// of its 13,000 ms and then gets through.
constexpr std::uint32_t kPauseAfterErrorCommandMs = 4500;

// Waits until nobody holds `sem`, and holds it no longer than that takes.
bool pass(CSem& sem, std::int32_t timeoutMs) {
    return static_cast<bool>(CSemGuard(sem, timeoutMs));
}

// Rounded up, so 0 only when the deadline has passed.
std::uint32_t millisecondsUntil(Deadline deadline) {
    // Read once, so that the test and the unsigned subtraction see the same time and the
    // difference cannot wrap. With 1,500 us left the result is (1500 + 999) / 1000 = 2 ms.
    const std::uint64_t now = getElapsedUs();
    return deadline > now ? static_cast<std::uint32_t>((deadline - now + 999) / 1000) : 0;
}

}  // namespace

// Defined here because the header only declares CProtocolConverter, while the unique_ptr to it
// needs the complete type.
CProtocolQor3::CProtocolQor3() = default;

CProtocolQor3::~CProtocolQor3() {
    // Let go at the end of the body, before the members are destroyed, so an OnTimer that waits
    // for it can finish while m_timer's destructor waits for the thread.
    const CSemGuard lock(m_lock);
    ClearDeadline();
}

// Send copies this pair before it writes, so a write under way still uses the old function and
// needs the old context until it returns.
void CProtocolQor3::SetSendFunction(void* context, ProtocolSendFunction function) {
    const CSemGuard lock(m_lock);
    m_send = {context, function};
}

void CProtocolQor3::SetReceiveCallback(void* context, ProtocolReceiveCallback function) {
    const CSemGuard lock(m_lock);
    m_onReceive = {context, function};
}

void CProtocolQor3::SetTimeoutCallback(void* context, ProtocolTimeoutCallback function) {
    const CSemGuard lock(m_lock);
    m_onTimeout = {context, function};
}

void CProtocolQor3::SetLinkType(E_LinkType linkType) {
    const CSemGuard lock(m_lock);
    m_dataHandler.SetLinkType(linkType);
}

void CProtocolQor3::SetName(std::string_view name) {
    const CSemGuard lock(m_lock);
    m_name = name;
}

void CProtocolQor3::SetReaderShared() {
    const CSemGuard lock(m_lock);
    m_readerShared = true;
}

bool CProtocolQor3::Send(const CLockedPtr<InternalMessage>& message) {
    bool sent = false;
    const CSemGuard writing(m_sendDataTimerSync, kWriterWriteTimeoutMs);
    if (writing) {
        CSemGuard lock(m_lock);
        const Callback<ProtocolSendFunction> send = m_send;
        m_writing = true;
        lock.release();
        sent = m_dataHandler.SendMessage(message, send.function, send.context);
    } else {
        ELM(ELM_FATAL, "Message could not be sent due to internal error");
    }

    // Still as part of the write, so that a quick timeout message is matched after this and has the last word.
    const CSemGuard lock(m_lock);
    m_writing = false;
    if (m_wait) {
        // The value may have changed during the write: a shared reader may have stored an
        // announced 20,000 ms in place of 10,000, and a damaged frame leaves kPauseMs here.
        SetDeadline(m_wait->timeoutMs);
    }
    return sent;
}

// Takes any part of a frame, or several frames. Each pass must take bytes or change the state, or
// the loop would not end. StartFrame runs only when a byte is at hand, which keeps the last
// frame's ids readable until then.
bool CProtocolQor3::Receive(ByteSpan bytes) {
    CSemGuard lock(m_lock);
    while (!bytes.empty()) {
        switch (m_state) {
            case State::FrameStart: StartFrame(); break;
            case State::Header: bytes = bytes.subspan(ReceiveHeader(bytes)); break;
            case State::Payload: bytes = bytes.subspan(ReceivePayload(bytes)); break;
            case State::Trailer: bytes = bytes.subspan(ReceiveTrailer(bytes)); break;
            case State::FrameComplete: break;
            case State::Paused: return true;
        }
        if (m_state == State::FrameComplete) {
            Dispose(lock);
        }
    }
    return true;
}

// Meant for the time of the receive callback, since Deliver and Fail drop the payload right after
// it. The converter is null until a frame with a payload has been set up.
bool CProtocolQor3::GetMessage(const CLockedPtr<InternalMessage>& message) {
    const CSemGuard lock(m_lock);
    m_dataHandler.SetConverter(m_converter.get());
    return m_dataHandler.FillMessage(message);
}

CProtocolQor3::T_FrameIds CProtocolQor3::GetReceiveIds() const {
    const CSemGuard lock(m_lock);
    const CProtocolHeaderQor3::T_Words& words = m_header.GetWords();
    return {words.SourceId, words.DestinationId, words.CommandId};
}

// A pending answer keeps its wait and its timer, and just the frame in progress is dropped.
// Otherwise EndWait also clears a failed wait and the deadline of a pause.
void CProtocolQor3::ResetReceiver() {
    const CSemGuard lock(m_lock);
    if (!IsAnswerPending()) {
        EndWait();
    }
    Restart();
}

void CProtocolQor3::StartFrame() {
    m_header.Reset();
    m_crc.Reset();
    m_trailerCount = 0;
    m_state = State::Header;
    DropPayload();
}

std::size_t CProtocolQor3::ReceiveHeader(ByteSpan bytes) {
    const std::size_t used = m_header.Collect(bytes);
    // Only the bytes taken count, as the rest of the chunk may belong to the payload, which
    // updates the CRC itself.
    m_crc.Update(bytes.first(used));
    if (!m_header.IsBuilt()) {
        return used;
    }
    if (m_header.Validate() != E_Error::Ok) {
        Fail(m_header.GetErrorCode());
    } else if (m_header.IsTimeoutMessage()) {
        m_state = State::Trailer;
    } else if (SetUpConverter()) {
        m_state = State::Payload;
    } else {
        Fail(E_Error::ConverterInit);
    }
    return used;
}

// The converter is created when first needed and reused for later frames. False makes
// ReceiveHeader fail with ConverterInit, whether the mode is unsupported or no converter could be
// created.
bool CProtocolQor3::SetUpConverter() {
    if (m_header.GetCompatibilityMode() != E_CompatibilityMode::CompatibilityMode1) {
        ELM(ELM_WARNING, "Compatibility mode is not defined yet.");
        return false;
    }
    if (!m_converter) {
        m_converter = CreateProtocolConverter();
    }
    if (!m_converter) {
        return false;
    }
    const CProtocolHeaderQor3::T_Words& words = m_header.GetWords();
    const bool open = m_header.GetLengthMode() == E_LengthMode::LengthModeOpen;
    m_converter->Expect({
        .Format = open ? kReceivedDocumentFormat : E_ConverterFormat::FormatRaw,
        .Length = m_header.GetPayloadLength(),
        .CommandId = words.CommandId,
        .SourceId = words.SourceId,
        .DestinationId = words.DestinationId,
    });
    return true;
}

// The converter decides where the payload ends. Consume may take fewer bytes than offered, and the
// next pass of Receive hands the rest to the trailer.
std::size_t CProtocolQor3::ReceivePayload(ByteSpan bytes) {
    const std::size_t used = m_converter->Consume(bytes);
    m_crc.Update(bytes.first(used));
    if (m_converter->GetState() == E_ConverterState::ConverterDone) {
        m_state = State::Trailer;
    } else if (m_converter->GetState() == E_ConverterState::ConverterFailed) {
        Fail(m_converter->GetErrorCode(), m_converter->GetErrorArgs());
    }
    return used;
}

std::size_t CProtocolQor3::ReceiveTrailer(ByteSpan bytes) {
    const std::size_t used = std::min(bytes.size(), kFrameTrailerSize - m_trailerCount);
    m_crc.Update(bytes.first(used));
    m_trailerCount += used;
    if (m_trailerCount < kFrameTrailerSize) {
        return used;
    }
    // The trailer has gone through the CRC too, and a CRC that runs over data and then over its
    // own checksum ends at 0 if nothing was damaged. Without a CRC the trailer is merely counted.
    if (m_header.HasCrc() && m_crc.GetValue() != 0) {
        Fail(E_Error::WrongCrc);
    } else {
        m_state = State::FrameComplete;
    }
    return used;
}

void CProtocolQor3::Dispose(CSemGuard& lock) {
    // An event command is delivered whether or not a request waits, and leaves the wait as it is.
    if (isEventCommand(m_header.GetWords().CommandId)) {
        Deliver();
        return;
    }
    if (m_wait && !m_readerShared) {
        AwaitEndOfWrite(lock);
    }
    // Meanwhile a time-out or a reset may have dropped the frame, or the wait may have been cleared.
    if (m_state != State::FrameComplete) {
        return;
    }
    if (m_wait) {
        MatchFrame();
    } else {
        ApplyNoWaitRule(lock);
    }
}

void CProtocolQor3::AwaitEndOfWrite(CSemGuard& lock) {
    // Goes against the lock order, as m_lock is held, but cannot deadlock because this attempt
    // does not wait.
    if (pass(m_sendDataTimerSync, CSem::kNoWait)) {
        return;
    }
    // Send needs m_lock to finish, so keeping it would block the very write that is awaited here.
    lock.release();
    if (!pass(m_sendDataTimerSync, kReaderWriteTimeoutMs)) {
        ELM(ELM_WARNING, "Error timeout");
    }
    lock = CSemGuard(m_lock);
}

// With other ids than expected, an error command or kNoCommandId ends the wait, while any other
// frame is dropped and the wait goes on. With the expected ids the timeout message must come
// before the answer. EndWait has to precede Deliver and Fail: it clears the deadline, and called
// later it would clear that of their pause and leave the receiver paused.
void CProtocolQor3::MatchFrame() {
    const T_FrameIds ids = GetReceiveIds();
    if (ids != m_wait->expected) {
        if (ids.CommandId == kErrorCommandId || ids.CommandId == kNoCommandId) {
            EndWait();
            Deliver();
        } else {
            Restart();
        }
    } else if (m_wait->announced) {
        EndWait();
        Deliver();
    } else if (m_header.IsTimeoutMessage()) {
        AcceptTimeoutMessage();
    } else {
        EndWait();
        Fail(E_Error::TimeoutMessageMissing);
    }
}

void CProtocolQor3::AcceptTimeoutMessage() {
    const std::uint32_t announcedMs = m_header.GetWords().TimeoutValue;
    m_state = State::FrameStart;
    m_wait->announced = true;
    if (m_onTimeout.function != nullptr) {
        m_onTimeout.function(m_onTimeout.context, announcedMs);
    }
    // An instrument that announces no time leaves the request's own time-out running.
    if (announcedMs != 0) {
        // If a request with 10,000 ms gets 30,000 announced, the answer has 30,000 ms from now.
        // While a shared reader's request is still being written the value is only stored, and
        // Send starts the time-out with it.
        m_wait->timeoutMs = announcedMs;
        if (!m_readerShared || !m_writing) {
            SetDeadline(announcedMs);
        }
    }
}

// Lets the receiver's answer time decide. With kNoAnswerTime the frame is dropped without a
// callback and a pause follows; with 0 it is delivered at once. With 5,000 a timeout message
// announcing 5,000 ms first goes back to the sender, and if that fails the frame is dropped as
// well.
void CProtocolQor3::ApplyNoWaitRule(CSemGuard& lock) {
    const T_FrameIds ids = GetReceiveIds();
    const std::int32_t answerTimeMs =
        g_pRtSys->getUniversalConnection()->GetAnswerTime(ids.DestinationId, ids.CommandId);
    bool taken = answerTimeMs != IMessageHandler::kNoAnswerTime;
    if (answerTimeMs > 0) {
        // Send takes "SendDataTimerSync", which comes before m_lock in the lock order. `ids` is a
        // copy and outlives a reset of the header meanwhile.
        lock.release();
        taken = Send(newInternalMessage({
            .SourceId = ids.DestinationId,
            .DestinationId = ids.SourceId,
            .CommandId = ids.CommandId,
            .LinkType = E_LinkType::LinkUSB,
            .Identifier = kFrameIdentifier,
            .MessageKind = kTimeoutMessageKind,
            .TimeoutValue = static_cast<std::uint32_t>(answerTimeMs),
        }));
        lock = CSemGuard(m_lock);
        if (m_state != State::FrameComplete) {
            return;
        }
    }
    if (taken) {
        Deliver();
    } else {
        Pause(kPauseMs);
        DropPayload();
    }
}

// The receiver moves on before the callback runs, here and in Fail, so that one that throws cannot wedge it.
void CProtocolQor3::Deliver() {
    m_state = State::FrameStart;
    if (m_header.GetWords().CommandId == kErrorCommandId) {
        Pause(kPauseAfterErrorCommandMs);
        HoldBackRequests();
    }
    InvokeReceiveCallback(E_ReceiveEvent::ReceiveMessageComplete, E_Error::Ok);
    // Comes last, because GetMessage reads the payload from within the callback.
    DropPayload();
}

void CProtocolQor3::Fail(E_Error code, const ErrorArgs& args) {
    // The error is the outcome of a wait, which yet stays active to refuse the requests whose answers the pause
    // would discard.
    if (m_wait) {
        // Makes IsAnswerPending false, so that Pause may take over the timer. A Send that is still
        // writing restarts the timer from timeoutMs, which therefore has to be the 3,000 ms of the
        // pause and no longer the time of the request.
        m_wait->failed = true;
        m_wait->timeoutMs = kPauseMs;
    }
    Pause(kPauseMs);
    InvokeReceiveCallback(E_ReceiveEvent::ReceiveError, code, args);
    DropPayload();
}

void CProtocolQor3::Pause(std::uint32_t milliseconds) {
    m_state = State::Paused;
    // A wait that was armed while the reader was away keeps the timer, and its time-out ends the pause.
    if (!IsAnswerPending()) {
        SetDeadline(milliseconds);
    }
}

// The one way out of Paused. It also opens the gate for requests that HoldBackRequests has
// stopped.
void CProtocolQor3::Restart() {
    m_state = State::FrameStart;
    m_requestsHeldBack.release();
    DropPayload();
}

void CProtocolQor3::DropPayload() {
    if (m_converter) {
        m_converter->Reset();
    }
}

void CProtocolQor3::InvokeReceiveCallback(E_ReceiveEvent event, E_Error code, const ErrorArgs& args) {
    if (m_onReceive.function == nullptr) {
        ELM(ELM_FATAL, "Callback function is not defined!");
        return;
    }
    m_onReceive.function(m_onReceive.context, event, code, args);
}

bool CProtocolQor3::StartResponseWait(std::uint32_t sourceId, std::uint32_t destinationId, std::uint32_t commandId,
                                      bool activate, std::uint32_t timeoutMs) {
    CSemGuard lock(m_lock);
    // One limit for all laps: if a first pause uses up 4,500 ms, the next lap waits 8,500 ms at
    // most.
    const Deadline giveUp = deadlineIn(kRequestGateTimeoutMs);
    while (m_requestsHeldBack) {
        // OnTimer needs m_lock to end the pause and open the gate. Another error command may close
        // the gate again before m_lock is retaken, hence the loop.
        lock.release();
        const auto patienceMs = static_cast<std::int32_t>(millisecondsUntil(giveUp));
        if (patienceMs == 0 || !pass(m_sendReceiveSync, patienceMs)) {
            ELM(ELM_FATAL, "Error gathering Sync Semaphore");
            return false;
        }
        lock = CSemGuard(m_lock);
    }
    if (m_wait) {
        ELM(ELM_WARNING, "ResponseWait active: Waiting for command %d", m_wait->expected.CommandId);
        return false;
    }
    if (!activate) {
        return true;
    }
    const ResponseWait wait{{sourceId, destinationId, commandId}, timeoutMs != 0 ? timeoutMs : kDefaultAnswerTimeoutMs};
    // Also drops the deadline of a pause. The real deadline is set when Send has finished, so the
    // write does not use up the time for the answer.
    ClearDeadline();
    // Only a timer without a thread refuses, and with that one the wait might never end.
    if (!m_timer.start(wait.timeoutMs, &OnTimer, this, false)) {
        return false;
    }
    m_wait = wait;
    return true;
}

bool CProtocolQor3::ClearResponseWait() {
    const CSemGuard lock(m_lock);
    if (!m_wait) {
        return false;
    }
    // Asked before EndWait, which removes the wait that this looks at.
    const bool pending = IsAnswerPending();
    EndWait();
    // Nothing but this wait's deadline would have ended the pause.
    if (m_state == State::Paused) {
        Restart();
    }
    return pending;
}

// False for a failed wait, although m_wait is still set to make StartResponseWait refuse.
bool CProtocolQor3::IsAnswerPending() const {
    const CSemGuard lock(m_lock);
    return m_wait && !m_wait->failed;
}

void CProtocolQor3::EndWait() {
    m_wait.reset();
    ClearDeadline();
}

// A request holds the gate only for the moment it passes. If the gate cannot be had within 3,000
// ms, the pause runs without holding requests back.
void CProtocolQor3::HoldBackRequests() {
    m_requestsHeldBack = CSemGuard(m_sendReceiveSync, kReaderGateTimeoutMs);
    if (!m_requestsHeldBack) {
        ELM(ELM_FATAL, "CallbackTimer Internal Error");
    }
}

// Not through CNonSystemTimer::restart, which would wait for an OnTimer that is itself waiting for m_lock.
void CProtocolQor3::SetDeadline(std::uint32_t milliseconds) {
    ClearDeadline();
    m_deadline = deadlineIn(milliseconds);
    m_timer.start(milliseconds, &OnTimer, this, true);
}

// Given the callback's own context, the timer does not wait for it.
void CProtocolQor3::ClearDeadline() {
    m_deadline = kNoDeadline;
    m_timer.stop(false, this);
}

void CProtocolQor3::OnTimer(void* context) {
    auto& engine = *static_cast<CProtocolQor3*>(context);
    const CSemGuard lock(engine.m_lock);
    // Whoever has moved the deadline since the timer rang has set the timer too.
    if (getElapsedUs() < engine.m_deadline) {
        return;
    }
    // A failed wait is not pending, so it ends with the pause whose deadline it shares.
    if (engine.IsAnswerPending()) {
        engine.OnResponseTimeout();
    } else {
        engine.OnPauseElapsed();
    }
}

// Drops a half-received frame too, and ends a pause that left the timer to this wait.
void CProtocolQor3::OnResponseTimeout() {
    EndWait();
    Restart();
    InvokeReceiveCallback(E_ReceiveEvent::ReceiveError, E_Error::AnswerTimeout);
}

// Reports nothing, as whatever led to the pause was dealt with when it began.
void CProtocolQor3::OnPauseElapsed() {
    EndWait();
    Restart();
}
