#include "simulator/frame.h"

#include <algorithm>
#include <array>
#include <utility>

namespace sim {
namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kCrcSize = 2;
constexpr std::uint32_t kOpenLength = 0xFFFFFFFF;
constexpr std::uint32_t kLongestPayload = 0x7FFFFFFF;
// A header is believed only so far: beyond this, memory is taken as the bytes arrive.
constexpr std::size_t kLargestReservation = 64 << 20;

// Row n holds the CRC of each byte value followed by n zero bytes, so that a whole block is one step.
constexpr std::size_t kCrcBlock = 8;
constexpr auto kCrcTables = [] {
    constexpr unsigned kPolynomial = 0x1021;
    std::array<std::array<std::uint16_t, 256>, kCrcBlock> tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte << 8;
        for (auto& table : tables) {
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc << 1) ^ ((crc & 0x8000) != 0 ? kPolynomial : 0);
            }
            table[byte] = static_cast<std::uint16_t>(crc);
        }
    }
    return tables;
}();

std::string_view take(std::string_view& bytes, std::size_t count) {
    const std::string_view taken = bytes.substr(0, count);
    bytes.remove_prefix(taken.size());
    return taken;
}

bool isPadding(char byte) {
    return byte == '\0' || byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

}  // namespace

Payload xml(std::string document) {
    return {std::move(document), true};
}

Payload binary(std::string bytes) {
    return {std::move(bytes), false};
}

std::string encode(const Frame& frame) {
    const std::string& payload = frame.payload.bytes;
    const std::uint32_t reserved = 0;
    const std::uint32_t length = frame.payload.isXml ? kOpenLength : static_cast<std::uint32_t>(payload.size());

    std::string bytes;
    bytes.reserve(kHeaderSize + payload.size() + kCrcSize);
    for (const std::uint32_t word : {frame.identifier, frame.kind, frame.source, frame.destination, frame.timeoutMs,
                                     frame.command, reserved, length}) {
        bytes += littleEndian32(word);
    }
    bytes += payload;
    const std::uint16_t crc = (frame.identifier & kWithoutCrcBit) != 0 ? 0 : crc16(bytes);
    bytes += static_cast<char>(crc >> 8);
    bytes += static_cast<char>(crc);
    return bytes;
}

std::uint16_t crc16(std::string_view bytes, std::uint16_t crc) {
    const auto& t = kCrcTables;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= kCrcBlock; left -= kCrcBlock, b += kCrcBlock) {
        crc = t[7][b[0] ^ (crc >> 8)] ^ t[6][b[1] ^ (crc & 0xFF)] ^ t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^
              t[1][b[6]] ^ t[0][b[7]];
    }
    for (; left > 0; --left, ++b) {
        crc = static_cast<std::uint16_t>(crc << 8) ^ t[0][*b ^ (crc >> 8)];
    }
    return crc;
}

std::string littleEndian32(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

std::uint32_t fromLittleEndian32(std::string_view bytes) {
    const auto byte = [bytes](std::size_t index) { return std::uint32_t{static_cast<std::uint8_t>(bytes[index])}; };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

std::size_t DocumentScanner::scan(std::string_view bytes) {
    std::size_t used = 0;
    while (used < bytes.size() && !done()) {
        const char byte = bytes[used++];
        if (m_state == State::Text) {
            if (byte == '<') {
                m_markup.assign(1, byte);
                m_state = State::Markup;
            }
        } else if (closesMarkup(byte)) {
            const bool isTag = m_markup[1] != '?' && m_markup[1] != '!';
            if (isTag && !m_markup.ends_with("/>")) {
                m_depth += m_markup[1] == '/' ? -1 : 1;
            }
            m_state = isTag && m_depth <= 0 ? State::Done : State::Text;
        }
    }
    return used;
}

bool DocumentScanner::closesMarkup(char byte) {
    m_markup += byte;
    if (m_markup.starts_with("<!--")) {
        return m_markup.ends_with("-->");
    }
    if (m_markup.starts_with("<![CDATA[")) {
        return m_markup.ends_with("]]>");
    }
    if (m_quote != 0) {
        m_quote = byte == m_quote ? '\0' : m_quote;
    } else if (byte == '"' || byte == '\'') {
        m_quote = byte;
    }
    return byte == '>' && m_quote == 0;
}

std::optional<Frame> FrameReader::read(std::string_view& bytes) {
    while (!bytes.empty()) {
        switch (m_state) {
            case State::Header: readHeader(bytes); break;
            case State::RawPayload: readRawPayload(bytes); break;
            case State::Document: readDocument(bytes); break;
            case State::Trailer:
                if (readTrailer(bytes)) {
                    Frame frame = std::move(m_frame);
                    startOver();
                    return frame;
                }
        }
    }
    return std::nullopt;
}

void FrameReader::readHeader(std::string_view& bytes) {
    // When a document's CRC begins with a zero byte, its NUL and half of the real CRC pass for an intact
    // trailer, and a zero is left over. No header begins with one.
    if (m_header.empty() && bytes.front() == '\0') {
        bytes.remove_prefix(1);
        return;
    }
    m_header += take(bytes, kHeaderSize - m_header.size());
    if (m_header.size() < kHeaderSize) {
        return;
    }

    const auto word = [this](std::size_t index) {
        return fromLittleEndian32(std::string_view(m_header).substr(index * sizeof(std::uint32_t)));
    };
    const std::uint32_t length = word(7);
    m_frame = {word(0), word(1), word(2), word(3), word(4), word(5), {{}, length == kOpenLength}};
    m_crc = crc16(m_header);
    if ((m_frame.identifier & kFrameIdentifier) != kFrameIdentifier || m_frame.source == 0 ||
        m_frame.destination == 0 || (length > kLongestPayload && length != kOpenLength)) {
        ++m_damagedFrames;
        startOver();
    } else if (m_frame.kind == kTimeoutMessageKind) {
        m_state = State::Trailer;
    } else if (m_frame.payload.isXml) {
        m_state = State::Document;
    } else {
        m_rawLength = length;
        m_frame.payload.bytes.reserve(std::min(m_rawLength, kLargestReservation));
        m_state = State::RawPayload;
    }
}

void FrameReader::readRawPayload(std::string_view& bytes) {
    std::string& payload = m_frame.payload.bytes;
    const std::string_view piece = take(bytes, m_rawLength - payload.size());
    payload += piece;
    if (!m_trustsRawPayloads) {
        m_crc = crc16(piece, m_crc);
    }
    if (payload.size() == m_rawLength) {
        m_state = State::Trailer;
    }
}

void FrameReader::readDocument(std::string_view& bytes) {
    const std::string_view piece = take(bytes, m_scanner.scan(bytes));
    m_frame.payload.bytes += piece;
    m_crc = crc16(piece, m_crc);
    if (m_scanner.done()) {
        m_state = State::Trailer;
    }
}

// Takes one byte, and tells whether the frame is now complete and intact.
bool FrameReader::readTrailer(std::string_view& bytes) {
    const std::string_view byte = take(bytes, 1);
    m_trailer += byte;
    m_crc = crc16(byte, m_crc);
    if (m_trailer.size() < kCrcSize) {
        return false;
    }
    const bool isXml = m_frame.payload.isXml;
    if (m_crc == 0 || (m_frame.identifier & kWithoutCrcBit) != 0 || (m_trustsRawPayloads && !isXml)) {
        return true;
    }
    if (isXml && isPadding(m_trailer.front())) {
        m_trailer.erase(0, 1);
    } else {
        ++m_damagedFrames;
        startOver();
    }
    return false;
}

void FrameReader::startOver() {
    m_state = State::Header;
    m_header.clear();
    m_scanner = {};
    m_trailer.clear();
}

}  // namespace sim
