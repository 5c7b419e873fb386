#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "protocol/data_segment.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"
#include "runtime/object/exportable.h"

class CCrc16;
namespace XML {
class CSAXParser;
}

enum class E_ConverterFormat : std::uint32_t {
    FormatRaw = 1,          // bytes of a fixed length
    FormatDataCommand = 2,  // an XML document as a data object
    FormatExportable = 3,   // an XML document as text
};

enum class E_ConverterState : std::uint32_t { ConverterIdle, ConverterBusy, ConverterDone, ConverterFailed };

// Turns the payload of one frame into a segment, and a segment into a payload. One thread at a time uses it.
class CProtocolConverter {
public:
    struct T_Payload {
        // Raw bytes or a document. Whether a document becomes data objects or text is the converter's kind.
        E_ConverterFormat Format = E_ConverterFormat::FormatRaw;
        std::uint32_t Length = 0;  // for FormatRaw
        std::uint32_t CommandId = kNoCommandId;
        std::uint32_t SourceId = 0;
        std::uint32_t DestinationId = 0;
    };

    // Where a payload is written. `crc`, unless it is null, is fed everything before it is sent.
    struct T_Sink {
        void* context;
        ProtocolSendFunction send;
        CCrc16* crc;
    };

    CProtocolConverter(const CProtocolConverter&) = delete;
    CProtocolConverter& operator=(const CProtocolConverter&) = delete;
    virtual ~CProtocolConverter() = default;

    // Resets the converter and says what Consume is about to get.
    void Expect(const T_Payload& payload);

    // Takes the next bytes and returns how many belong to the payload; the state then tells how it went.
    // Running out of memory fails with ConverterStatus.
    virtual std::size_t Consume(ByteSpan bytes) = 0;

    // Hands over the payload, once, when the state is ConverterDone. Null otherwise.
    std::unique_ptr<CDataSegment> GetData() { return std::move(m_data); }

    // False when the segment does not hold what `format` says, or a write fails.
    virtual bool Emit(E_ConverterFormat format, const CDataSegment& segment, const T_Sink& sink) const = 0;

    // Frees all that belongs to the last payload.
    virtual void Reset();

    E_ConverterState GetState() const { return m_state; }
    E_Error GetErrorCode() const { return m_errorCode; }
    const ErrorArgs& GetErrorArgs() const { return m_errorArgs; }

protected:
    CProtocolConverter() = default;

    const T_Payload& GetPayload() const { return m_payload; }
    void SetBusy() { m_state = E_ConverterState::ConverterBusy; }
    void SetDone(std::unique_ptr<CDataSegment> data);
    void SetFailed(E_Error code, ErrorArgs args = {});

private:
    T_Payload m_payload;
    E_ConverterState m_state = E_ConverterState::ConverterIdle;
    std::unique_ptr<CDataSegment> m_data;
    E_Error m_errorCode = E_Error::Ok;
    ErrorArgs m_errorArgs;
};

// Converts raw bytes. Receiving XML fails with NotImplemented.
class CQor3Converter : public CProtocolConverter {
public:
    std::size_t Consume(ByteSpan bytes) final;
    bool Emit(E_ConverterFormat format, const CDataSegment& segment, const T_Sink& sink) const final;
    void Reset() final;

protected:
    virtual std::size_t ConsumeXml(ByteSpan bytes);
    virtual bool EmitDataCommand(const CExportable& /*object*/, const T_Sink& /*sink*/) const { return false; }
    virtual bool EmitText(ByteSpan /*text*/, const T_Sink& /*sink*/) const { return false; }
    virtual void ReleaseParser() {}

private:
    std::size_t ConsumeRaw(ByteSpan bytes);

    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_received = 0;
};

// Converts XML too. A received document becomes a tree of data objects, or is applied to the object that the
// message handler of the frame's destination offers.
class CQor3ConverterXml : public CQor3Converter {
public:
    CQor3ConverterXml();
    ~CQor3ConverterXml() override;

protected:
    virtual CExportableRef<XML::CSAXParser> CreateParser() const;
    // What `parser`, which CreateParser made, has read from a document of `size` bytes.
    virtual std::unique_ptr<CDataSegment> MakeSegment(const XML::CSAXParser& parser, std::uint32_t size) const;

private:
    std::size_t ConsumeXml(ByteSpan bytes) final;
    bool EmitDataCommand(const CExportable& object, const T_Sink& sink) const final;
    bool EmitText(ByteSpan text, const T_Sink& sink) const final;
    void ReleaseParser() final;

    CExportableRef<XML::CSAXParser> m_parser;
    std::size_t m_bytesHandled = 0;
};

// Keeps a received document as text.
class CQor3ConverterXmlRaw final : public CQor3ConverterXml {
private:
    CExportableRef<XML::CSAXParser> CreateParser() const override;
    std::unique_ptr<CDataSegment> MakeSegment(const XML::CSAXParser& parser, std::uint32_t size) const override;
};

// The converter for compatibility mode 1, or null when there is no memory for it.
std::unique_ptr<CProtocolConverter> CreateProtocolConverter();
