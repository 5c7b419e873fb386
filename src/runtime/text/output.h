#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/object/exportable.h"
#include "runtime/text/bytes.h"

class CCrc16;

// Text holders and byte sinks. Each is used by one thread at a time.

// Takes bytes on from a sink or a protocol engine. False when they could not be sent.
using SendFunction = bool (*)(void* context, ByteSpan bytes);

// A growing text that can be shared. Appending always succeeds, or throws std::bad_alloc.
class CStringBuffer : public CExportable {
public:
    explicit CStringBuffer(std::size_t reserve = 0) { m_text.reserve(reserve); }

    bool Append(std::string_view text) {
        m_text.append(text);
        return true;
    }
    // These ignore a NUL character and a null pointer.
    bool Append(char character) { return character == '\0' || Append(std::string_view(&character, 1)); }
    bool Append(const char* text) { return text == nullptr || Append(std::string_view(text)); }
    bool Append(const char* bytes, std::size_t length) {
        return bytes == nullptr || Append(std::string_view(bytes, length));
    }
    bool Clear() {
        m_text.clear();
        return true;
    }

    // NUL-terminated. Like the view, valid until the next change.
    const char* GetBuffer() const { return m_text.c_str(); }
    std::string_view GetView() const { return m_text; }
    std::size_t GetLength() const { return m_text.size(); }
    std::size_t GetCapacity() const { return m_text.capacity(); }

private:
    std::string m_text;
};

// Where the XML writer puts a document. Each operation answers whether it succeeded.
class IOutput : public CExportable {
public:
    virtual bool Clear() = 0;
    virtual bool Flush() = 0;
    virtual bool Write(std::string_view text) = 0;

    bool Write(ByteSpan bytes) { return Write(asText(bytes)); }
    // Null is the empty text.
    bool Write(const char* text) { return text == nullptr || Write(std::string_view(text)); }
};

// Collects the whole text. Each Flush() feeds all of it to the CRC and hands it to the send function in one
// call, and keeps it. Both may be null; the CRC must outlive the sink.
class CStringSender : public IOutput {
public:
    QOR_TYPE_RECORD(CExportable)

    CStringSender(void* context, SendFunction send, std::size_t reserve, CCrc16* crc)
        : m_text(reserve), m_context(context), m_send(send), m_crc(crc) {}

    using IOutput::Write;
    bool Clear() override { return m_text.Clear(); }
    bool Flush() override;
    bool Write(std::string_view text) override { return m_text.Append(text); }

    // Up to the first NUL.
    std::string GetText() const { return m_text.GetBuffer(); }

private:
    CStringBuffer m_text;
    void* m_context;
    SendFunction m_send;
    CCrc16* m_crc;
};

// Writes through a chunk that belongs to the caller, and allocates nothing. A full chunk is fed to the CRC and
// sent when the next byte arrives, the last one on Flush(); after a failed send it stays as it is.
// Without a send function the chunk is the result: zero-filled behind the text, and begun anew if it overflows.
class CConstStringBuffer : public IOutput {
public:
    QOR_TYPE_RECORD(CExportable)

    // Zero-fills `chunk`. It and the CRC, which may be null, must outlive the sink.
    CConstStringBuffer(void* context, SendFunction send, std::span<char> chunk, CCrc16* crc);

    using IOutput::Write;
    bool Clear() override;
    bool Flush() override;
    bool Write(std::string_view text) override { return text.empty() || WriteBytes(text.data(), text.size()); }

    // False for null too.
    bool WriteBytes(const char* bytes, std::size_t count);

private:
    std::span<char> m_chunk;
    std::size_t m_filled = 0;
    void* m_context;
    SendFunction m_send;
    CCrc16* m_crc;
};
