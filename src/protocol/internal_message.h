#pragma once

#include <cstdint>
#include <memory>

#include "protocol/data_segment.h"
#include "protocol/frame.h"
#include "runtime/os/global_lock.h"
#include "runtime/text/bytes.h"

enum class E_LinkType : std::uint32_t {
    LinkUnknown = 0,
    LinkUART = 2,
    LinkUSB = 3,
    LinkTCPIP = 4,
    LinkSPI = 5,
    LinkWebsocket = 7,
};

// A request or an answer inside the library. It is moved from holder to holder and used by one thread at a
// time. The defaults are those of the empty message that IProtocol::GetMessage fills; frame.h has the values
// of the header words.
struct InternalMessage {
    using Holder = CLockedPtr<InternalMessage>;

    std::uint32_t SourceId = 0;
    std::uint32_t DestinationId = 0;
    std::uint32_t CommandId = kNoCommandId;
    E_LinkType LinkType = E_LinkType::LinkUnknown;  // where it came from
    std::uint32_t Identifier = 0;
    std::uint32_t DataClassification = 0;  // a frame is written with the segment's size unless it is kOpenLength
    bool NoAnswer = true;                  // no answer wait is armed for it
    std::uint32_t MessageKind = 0;
    std::uint32_t TimeoutValue = 0;
    bool CrcEnabled = true;
    std::unique_ptr<CDataSegment> Segment = nullptr;

    // An empty holder reads like a message with the defaults above, and a missing segment like an empty one.
    static std::uint32_t GetSourceId(const Holder& message);
    static std::uint32_t GetDestinationId(const Holder& message);
    static std::uint32_t GetCommandId(const Holder& message);
    static std::uint32_t GetDataClassification(const Holder& message);
    static std::uint32_t GetMessageKind(const Holder& message);
    static std::uint32_t GetSegmentSize(const Holder& message);
    static ByteSpan GetSegmentData(const Holder& message);

    // `message` must not be empty.
    static void SetSegment(const Holder& message, std::unique_ptr<CDataSegment> segment);
};

// A message on the heap, as in newInternalMessage({.SourceId = 1, .DestinationId = 11}). The holder is empty
// when there is no memory for it.
CLockedPtr<InternalMessage> newInternalMessage(InternalMessage fields = {});
