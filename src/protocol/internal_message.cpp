#include "protocol/internal_message.h"

#include <new>
#include <utility>

std::uint32_t InternalMessage::GetSourceId(const Holder& message) {
    return message.read(&InternalMessage::SourceId, 0U);
}

std::uint32_t InternalMessage::GetDestinationId(const Holder& message) {
    return message.read(&InternalMessage::DestinationId, 0U);
}

std::uint32_t InternalMessage::GetCommandId(const Holder& message) {
    return message.read(&InternalMessage::CommandId, kNoCommandId);
}

std::uint32_t InternalMessage::GetDataClassification(const Holder& message) {
    return message.read(&InternalMessage::DataClassification, 0U);
}

std::uint32_t InternalMessage::GetMessageKind(const Holder& message) {
    return message.read(&InternalMessage::MessageKind, 0U);
}

std::uint32_t InternalMessage::GetSegmentSize(const Holder& message) {
    return message.read([](const InternalMessage& held) { return held.Segment ? held.Segment->GetSize() : 0; }, 0U);
}

ByteSpan InternalMessage::GetSegmentData(const Holder& message) {
    return message.read([](const InternalMessage& held) { return held.Segment ? held.Segment->GetData() : ByteSpan{}; },
                        ByteSpan{});
}

void InternalMessage::SetSegment(const Holder& message, std::unique_ptr<CDataSegment> segment) {
    message->Segment = std::move(segment);
}

CLockedPtr<InternalMessage> newInternalMessage(InternalMessage fields) {
    try {
        return std::make_unique<InternalMessage>(std::move(fields));
    } catch (const std::bad_alloc&) {
        return {};
    }
}
