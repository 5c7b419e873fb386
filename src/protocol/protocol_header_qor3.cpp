#include "protocol/protocol_header_qor3.h"

#include <algorithm>

#include "runtime/log/elm_log.h"
#include "runtime/text/crc16.h"

namespace {

using Words = CProtocolHeaderQor3::T_Words;

constexpr std::array kWireOrder = {
    &Words::Identifier,   &Words::MessageKind, &Words::SourceId, &Words::DestinationId,
    &Words::TimeoutValue, &Words::CommandId,   &Words::Reserved, &Words::DataClassification,
};
static_assert(kWireOrder.size() * sizeof(std::uint32_t) == kFrameHeaderSize);

E_Error findFault(const Words& words) {
    if (!isFrameIdentifier(words.Identifier)) {
        return E_Error::WrongIdentifier;
    }
    if (words.SourceId == 0) {
        return E_Error::WrongSourceId;
    }
    if (words.DestinationId == 0) {
        return E_Error::WrongDestinationId;
    }
    if (words.DataClassification > kMaxPayloadLength && words.DataClassification != kOpenLength) {
        return E_Error::WrongDataClassification;
    }
    return E_Error::Ok;
}

}  // namespace

CProtocolHeaderQor3::CProtocolHeaderQor3(const InternalMessage& message) : m_collected(kFrameHeaderSize) {
    const std::uint32_t segmentSize = message.Segment ? message.Segment->GetSize() : 0;
    m_words = {
        .Identifier = (message.Identifier & ~kIdentifierNoCrcBit) | (message.CrcEnabled ? 0 : kIdentifierNoCrcBit),
        .MessageKind = message.MessageKind == kXmlTextMessageKind ? 0 : message.MessageKind,
        .SourceId = message.SourceId,
        .DestinationId = message.DestinationId,
        .TimeoutValue = message.TimeoutValue,
        .CommandId = message.CommandId,
        // A segment too long for a frame must stay invalid, and not pass for an open length.
        .DataClassification =
            message.DataClassification == kOpenLength ? kOpenLength : std::min(segmentSize, kMaxPayloadLength + 1),
    };
    for (std::size_t i = 0; i < kWireOrder.size(); ++i) {
        storeLittleEndian(m_bytes, i * sizeof(std::uint32_t), m_words.*kWireOrder[i]);
    }
}

std::size_t CProtocolHeaderQor3::Collect(ByteSpan bytes) {
    if (IsBuilt()) {
        ELM(ELM_WARNING, "Header is already built.");
        return 0;
    }
    const std::size_t count = std::min(bytes.size(), kFrameHeaderSize - m_collected);
    std::copy_n(bytes.begin(), count, m_bytes.begin() + m_collected);
    m_collected += count;
    if (!IsBuilt()) {
        return count;
    }
    for (std::size_t i = 0; i < kWireOrder.size(); ++i) {
        m_words.*kWireOrder[i] = loadLittleEndian<std::uint32_t>(m_bytes, i * sizeof(std::uint32_t));
    }
    if (!isFrameIdentifier(m_words.Identifier)) {
        ELM(ELM_SEVERE, "*** Identifier: %u", m_words.Identifier);
        ELM(ELM_SEVERE, "*** Buffer len %d: %s\n", m_bytes.size(), ElmByteArray(m_bytes));
    }
    return count;
}

E_Error CProtocolHeaderQor3::Validate() {
    m_error = findFault(m_words);
    if (m_error == E_Error::WrongIdentifier) {
        ELM(ELM_SEVERE, "*** Identifier: %u", m_words.Identifier);
        ELM(ELM_SEVERE, "*** header buffer len %d: %s\n", m_bytes.size(), ElmByteArray(m_bytes));
    }
    return m_error;
}

bool CProtocolHeaderQor3::Send(void* context, ProtocolSendFunction send, CCrc16& crc) const {
    if (send == nullptr) {
        ELM(ELM_WARNING, "Send function is not defined.");
        return false;
    }
    crc.Update(m_bytes);
    return send(context, m_bytes);
}

E_CompatibilityMode CProtocolHeaderQor3::GetCompatibilityMode() const {
    return (m_words.Identifier & kIdentifierMode2Bit) != 0 ? E_CompatibilityMode::CompatibilityMode2
                                                           : E_CompatibilityMode::CompatibilityMode1;
}

E_LengthMode CProtocolHeaderQor3::GetLengthMode() const {
    return m_words.DataClassification == kOpenLength ? E_LengthMode::LengthModeOpen : E_LengthMode::LengthModeFixed;
}

std::uint32_t CProtocolHeaderQor3::GetPayloadLength() const {
    return GetLengthMode() == E_LengthMode::LengthModeFixed ? m_words.DataClassification : 0;
}
