#pragma once

#include <cstdint>
#include <string_view>

#include "data/error_args.h"
#include "protocol/internal_message.h"
#include "runtime/text/bytes.h"
#include "runtime/text/error.h"
#include "runtime/text/output.h"

enum class E_ReceiveEvent : std::int32_t { ReceiveMessageComplete = 0, ReceiveError = 1 };

// Writes to the link; true when all the bytes went out.
using ProtocolSendFunction = SendFunction;

// Reports a complete frame, which the callback fetches with IProtocol::GetMessage, or an error with the
// arguments of its text.
using ProtocolReceiveCallback = void (*)(void* context, E_ReceiveEvent event, E_Error code, const ErrorArgs& args);

// Reports how long the instrument says that its answer will take.
using ProtocolTimeoutCallback = void (*)(void* context, std::uint32_t milliseconds);

// Turns the byte stream of one link into messages, and messages into bytes.
class IProtocol {
public:
    virtual ~IProtocol() = default;

    // Takes what the link has read, in pieces of any size, from one thread at a time. Always true.
    virtual bool Receive(ByteSpan bytes) = 0;

    // Fills an empty message with the frame that is being reported; only for the receive callback.
    // False while no link type is set.
    virtual bool GetMessage(const CLockedPtr<InternalMessage>& message) = 0;

    // Writes `message` as one frame. False when its header is not valid, and then nothing is written, or when
    // a write fails, which leaves the frame unfinished on the link.
    virtual bool Send(const CLockedPtr<InternalMessage>& message) = 0;

    // A write in progress goes on with the function that it began with.
    virtual void SetSendFunction(void* context, ProtocolSendFunction function) = 0;
    // Both wait for a callback that is running: the old one is never called after they return.
    virtual void SetReceiveCallback(void* context, ProtocolReceiveCallback function) = 0;
    virtual void SetTimeoutCallback(void* context, ProtocolTimeoutCallback function) = 0;
    // Copied into every received message.
    virtual void SetLinkType(E_LinkType linkType) = 0;
    virtual void SetName(std::string_view name) = 0;

    // Drops a frame in progress and ends a pause, so that the next byte starts a header.
    // The wait for an answer that is still to come goes on.
    virtual void ResetReceiver() = 0;
};
