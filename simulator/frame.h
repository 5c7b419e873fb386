#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Qor3 frames as an instrument sees them. Nothing here comes from the library, so that a mistake in it is not
// mirrored at the other end. Bytes are held in strings.
namespace sim {

inline constexpr std::uint32_t kFrameIdentifier = 0x00034247;
inline constexpr std::uint32_t kWithoutCrcBit = 0x00100000;   // in Frame::identifier
inline constexpr std::uint32_t kTimeoutMessageKind = 0x1000;  // Frame::kind
inline constexpr std::uint32_t kEventBit = 0x80000000;        // in Frame::command
inline constexpr std::uint32_t kHostId = 1;                   // the ids of a command that names none
inline constexpr std::uint32_t kInstrumentId = 11;

struct Payload {
    std::string bytes;
    bool isXml = false;  // one document of open length, else raw bytes of a fixed length
};

Payload xml(std::string document);
Payload binary(std::string bytes);

struct Frame {
    std::uint32_t identifier = kFrameIdentifier;
    std::uint32_t kind = 0;
    std::uint32_t source = kInstrumentId;
    std::uint32_t destination = kHostId;
    std::uint32_t timeoutMs = 0;
    std::uint32_t command = 0;
    Payload payload = {};
};

// Header, payload and CRC. The fields go out as they are, valid or not.
std::string encode(const Frame& frame);

// CRC-16/XMODEM of `bytes`, continued from `crc`.
std::uint16_t crc16(std::string_view bytes, std::uint16_t crc = 0);

std::string littleEndian32(std::uint32_t value);
// `bytes` must hold at least four.
std::uint32_t fromLittleEndian32(std::string_view bytes);

// Finds the end of an XML document that arrives in pieces. It follows the nesting and checks nothing else.
class DocumentScanner {
public:
    // Returns how many of `bytes` belong to the document.
    std::size_t scan(std::string_view bytes);
    bool done() const { return m_state == State::Done; }

private:
    enum class State { Text, Markup, Done };

    bool closesMarkup(char byte);

    State m_state = State::Text;
    std::string m_markup;  // from the open '<' on
    char m_quote = 0;
    int m_depth = 0;
};

// Cuts frames out of a byte stream. NULs and white space between a document and its CRC are accepted and are
// no part of the payload: a SIC command is sent with its terminating NUL.
class FrameReader {
public:
    // Consumes `bytes` up to the end of the next intact frame, or all of them when they complete none.
    std::optional<Frame> read(std::string_view& bytes);

    // Frames that were dropped for their header or their CRC.
    std::size_t damagedFrames() const { return m_damagedFrames; }
    // Leaves the CRC of raw payloads unchecked.
    void trustRawPayloads(bool trust) { m_trustsRawPayloads = trust; }

private:
    enum class State { Header, RawPayload, Document, Trailer };

    void readHeader(std::string_view& bytes);
    void readRawPayload(std::string_view& bytes);
    void readDocument(std::string_view& bytes);
    bool readTrailer(std::string_view& bytes);
    void startOver();

    State m_state = State::Header;
    std::string m_header;
    Frame m_frame;
    std::size_t m_rawLength = 0;
    DocumentScanner m_scanner;
    std::string m_trailer;
    std::uint16_t m_crc = 0;
    std::size_t m_damagedFrames = 0;
    bool m_trustsRawPayloads = false;
};

}  // namespace sim
