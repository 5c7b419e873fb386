#include "protocol/protocol_data_handler.h"

#include <array>
#include <new>

#include "protocol/protocol_converter.h"
#include "protocol/protocol_header_qor3.h"
#include "runtime/log/elm_log.h"
#include "runtime/text/crc16.h"

namespace {

E_ConverterFormat formatOf(const InternalMessage& message) {
    if (message.DataClassification != kOpenLength) {
        return E_ConverterFormat::FormatRaw;
    }
    return message.MessageKind == kXmlTextMessageKind ? E_ConverterFormat::FormatExportable
                                                      : E_ConverterFormat::FormatDataCommand;
}

// An empty payload is one too, as long as it points somewhere.
bool hasPayload(const InternalMessage& message) {
    const CDataSegment* segment = message.Segment.get();
    return segment != nullptr && (segment->GetData().data() != nullptr || segment->GetDataObject() != nullptr);
}

bool sendPayload(const InternalMessage& message, const CProtocolHeaderQor3& header,
                 const CProtocolConverter::T_Sink& sink) {
    if (header.GetCompatibilityMode() != E_CompatibilityMode::CompatibilityMode1) {
        ELM(ELM_FATAL, "CompatibilityMode is not implemented yet.");
        return false;
    }
    const auto converter = CreateProtocolConverter();
    return converter && converter->Emit(formatOf(message), *message.Segment, sink);
}

}  // namespace

bool CProtocolDataHandlerQor3::FillMessage(const CLockedPtr<InternalMessage>& message) {
    InternalMessage* fields = message.get();
    if (fields == nullptr) {
        return false;
    }
    const CProtocolHeaderQor3::T_Words& words = m_receiveHeader.GetWords();
    fields->CommandId = words.CommandId;
    fields->SourceId = words.SourceId;
    fields->DestinationId = words.DestinationId;
    fields->Identifier = words.Identifier;
    fields->DataClassification = words.DataClassification;
    if (m_linkType == E_LinkType::LinkUnknown) {
        return false;
    }
    fields->LinkType = m_linkType;
    fields->Segment = m_converter != nullptr ? m_converter->GetData() : nullptr;
    return true;
}

bool CProtocolDataHandlerQor3::SendMessage(const CLockedPtr<InternalMessage>& message, ProtocolSendFunction send,
                                           void* context) const try {
    const InternalMessage* fields = message.get();
    if (fields == nullptr) {
        return false;
    }
    CCrc16Qor crc;
    CProtocolHeaderQor3 header(*fields);
    if (header.Validate() != E_Error::Ok || !header.Send(context, send, crc)) {
        return false;
    }
    if (hasPayload(*fields) && !sendPayload(*fields, header, {context, send, header.HasCrc() ? &crc : nullptr})) {
        return false;
    }
    const std::uint16_t sum = header.HasCrc() ? crc.GetValue() : 0;
    const std::array<std::uint8_t, kFrameTrailerSize> trailer = {static_cast<std::uint8_t>(sum >> 8),
                                                                 static_cast<std::uint8_t>(sum)};
    return send(context, trailer);
} catch (const std::bad_alloc&) {
    // A failed write like any other, after which the engine still starts the time-out.
    return false;
}
