#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/frame.h"
#include "protocol/internal_message.h"
#include "protocol/protocol.h"
#include "runtime/text/bytes.h"
#include "runtime/text/error.h"

class CCrc16;

// The header of a Qor3 frame, collected from the wire or made for a message.
class CProtocolHeaderQor3 {
public:
    // In their order on the wire.
    struct T_Words {
        std::uint32_t Identifier = 0;
        std::uint32_t MessageKind = 0;
        std::uint32_t SourceId = 0;
        std::uint32_t DestinationId = 0;
        std::uint32_t TimeoutValue = 0;
        std::uint32_t CommandId = kNoCommandId;
        std::uint32_t Reserved = 0;
        std::uint32_t DataClassification = 0;
    };

    CProtocolHeaderQor3() = default;
    explicit CProtocolHeaderQor3(const InternalMessage& message);

    void Reset() { *this = {}; }

    // Takes at most the bytes that the header still lacks and returns their count. The words are filled in
    // with the last of them.
    std::size_t Collect(ByteSpan bytes);
    bool IsBuilt() const { return m_collected == kFrameHeaderSize; }

    // Ok or the first fault, which GetErrorCode repeats.
    E_Error Validate();
    E_Error GetErrorCode() const { return m_error; }

    // Feeds the header to `crc` and writes it in one call.
    bool Send(void* context, ProtocolSendFunction send, CCrc16& crc) const;

    const T_Words& GetWords() const { return m_words; }
    bool HasCrc() const { return (m_words.Identifier & kIdentifierNoCrcBit) == 0; }
    bool IsTimeoutMessage() const { return m_words.MessageKind == kTimeoutMessageKind; }

    // Meaningful for a valid header. An open length has the payload length 0.
    E_CompatibilityMode GetCompatibilityMode() const;
    E_LengthMode GetLengthMode() const;
    std::uint32_t GetPayloadLength() const;

private:
    T_Words m_words;
    std::array<std::uint8_t, kFrameHeaderSize> m_bytes{};
    std::size_t m_collected = 0;
    E_Error m_error = E_Error::Ok;
};
