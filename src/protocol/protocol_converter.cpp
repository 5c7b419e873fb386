#include "protocol/protocol_converter.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <utility>

#include "protocol/universal_connection.h"
#include "runtime/rt_sys.h"
#include "runtime/text/crc16.h"
#include "runtime/text/output.h"
#include "xml/element_parser.h"
#include "xml/element_writer.h"

namespace {

// XML goes out in pieces of this size.
constexpr std::size_t kChunkSize = 1024;

bool emitRaw(ByteSpan bytes, const CProtocolConverter::T_Sink& sink) {
    if (sink.crc != nullptr) {
        sink.crc->Update(bytes);
    }
    return sink.send(sink.context, bytes);
}

}  // namespace

void CProtocolConverter::Expect(const T_Payload& payload) {
    Reset();
    m_payload = payload;
}

void CProtocolConverter::Reset() {
    m_payload = {};
    m_state = E_ConverterState::ConverterIdle;
    m_data.reset();
    m_errorCode = E_Error::Ok;
    m_errorArgs = {};
}

void CProtocolConverter::SetDone(std::unique_ptr<CDataSegment> data) {
    m_state = E_ConverterState::ConverterDone;
    m_data = std::move(data);
}

void CProtocolConverter::SetFailed(E_Error code, ErrorArgs args) {
    m_state = E_ConverterState::ConverterFailed;
    m_errorCode = code;
    m_errorArgs = std::move(args);
}

std::size_t CQor3Converter::Consume(ByteSpan bytes) {
    if (bytes.empty() || GetState() == E_ConverterState::ConverterDone ||
        GetState() == E_ConverterState::ConverterFailed) {
        return 0;
    }
    try {
        return GetPayload().Format == E_ConverterFormat::FormatRaw ? ConsumeRaw(bytes) : ConsumeXml(bytes);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Reporting the failure needs memory too.
    Reset();
    SetFailed(E_Error::ConverterStatus);
    return 0;
}

std::size_t CQor3Converter::ConsumeRaw(ByteSpan bytes) {
    const std::uint32_t length = GetPayload().Length;
    if (GetState() == E_ConverterState::ConverterIdle) {
        // Left uninitialised: the length is only the peer's word, and a page costs nothing until it is written.
        m_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(length);
        m_received = 0;
        SetBusy();
    }
    const std::size_t count = std::min(bytes.size(), length - m_received);
    std::copy_n(bytes.begin(), count, m_buffer.get() + m_received);
    m_received += count;
    if (m_received == length) {
        SetDone(std::make_unique<CHeapDataSegment>(std::move(m_buffer), length));
    }
    return count;
}

std::size_t CQor3Converter::ConsumeXml(ByteSpan /*bytes*/) {
    SetFailed(E_Error::NotImplemented);
    return 0;
}

bool CQor3Converter::Emit(E_ConverterFormat format, const CDataSegment& segment, const T_Sink& sink) const {
    const CExportable* object = segment.GetDataObject();
    if (sink.send == nullptr || (object != nullptr) != (format == E_ConverterFormat::FormatDataCommand)) {
        return false;
    }
    switch (format) {
        case E_ConverterFormat::FormatRaw: return emitRaw(segment.GetData(), sink);
        case E_ConverterFormat::FormatDataCommand: return EmitDataCommand(*object, sink);
        case E_ConverterFormat::FormatExportable: return EmitText(segment.GetData(), sink);
    }
    return false;
}

void CQor3Converter::Reset() {
    CProtocolConverter::Reset();
    m_buffer.reset();
    ReleaseParser();
}

CQor3ConverterXml::CQor3ConverterXml() = default;
CQor3ConverterXml::~CQor3ConverterXml() = default;

std::size_t CQor3ConverterXml::ConsumeXml(ByteSpan bytes) {
    if (GetState() == E_ConverterState::ConverterIdle) {
        m_parser = CreateParser();
        m_bytesHandled = 0;
        SetBusy();
    }
    const std::size_t used = m_parser->Parse(bytes);
    m_bytesHandled += used;
    if (m_parser->GetState() == XML::E_DocumentState::Failed) {
        SetFailed(m_parser->GetError().GetCode(), m_parser->GetError().GetArgs());
    } else if (m_bytesHandled > kMaxPayloadLength) {
        SetFailed(E_Error::ConverterStatus);
    } else if (m_parser->GetState() == XML::E_DocumentState::Complete) {
        SetDone(MakeSegment(*m_parser, static_cast<std::uint32_t>(m_bytesHandled)));
    }
    return used;
}

CExportableRef<XML::CSAXParser> CQor3ConverterXml::CreateParser() const {
    const T_Payload& payload = GetPayload();
    if (auto object = g_pRtSys->getUniversalConnection()->GetAnswerObject(payload.DestinationId, payload.CommandId)) {
        return makeExportable<XML::CXMLElementChangeParser>(std::move(object));
    }
    return makeExportable<XML::CXMLElementParser>();
}

std::unique_ptr<CDataSegment> CQor3ConverterXml::MakeSegment(const XML::CSAXParser& parser, std::uint32_t size) const {
    return std::make_unique<CDataCommandSegment>(static_cast<const XML::CXMLElementParser&>(parser).GetRoot(), size);
}

bool CQor3ConverterXml::EmitDataCommand(const CExportable& object, const T_Sink& sink) const {
    std::array<char, kChunkSize> chunk;
    XML::CXMLElementWriter writer(sink.context, sink.send, chunk, sink.crc);
    writer.Write(&object);
    return !writer.HasError();
}

bool CQor3ConverterXml::EmitText(ByteSpan text, const T_Sink& sink) const {
    std::array<char, kChunkSize> chunk;
    CConstStringBuffer output(sink.context, sink.send, chunk, sink.crc);
    return output.Write(asText(text)) && output.Flush();
}

void CQor3ConverterXml::ReleaseParser() {
    m_parser.Reset();
}

CExportableRef<XML::CSAXParser> CQor3ConverterXmlRaw::CreateParser() const {
    return makeExportable<XML::CXMLElementParserRaw>();
}

std::unique_ptr<CDataSegment> CQor3ConverterXmlRaw::MakeSegment(const XML::CSAXParser& parser,
                                                                std::uint32_t size) const {
    return std::make_unique<CExportableSegment>(static_cast<const XML::CXMLElementParserRaw&>(parser).GetRawText(),
                                                size);
}

std::unique_ptr<CProtocolConverter> CreateProtocolConverter() {
    try {
        return std::make_unique<CQor3ConverterXmlRaw>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
