/*
 * Sends text on in two ways, as one collected whole or through a fixed chunk that is reused, and
 * in both the CRC takes the bytes before the send function does.
 */
#include "runtime/text/output.h"

#include <algorithm>

#include "runtime/text/crc16.h"

bool CStringSender::Flush() {
    const ByteSpan bytes = asBytes(m_text.GetView());
    if (m_crc != nullptr) {
        m_crc->Update(bytes);
    }
    return m_send == nullptr || m_send(m_context, bytes);
}

CConstStringBuffer::CConstStringBuffer(void* context, SendFunction send, std::span<char> chunk, CCrc16* crc)
    : m_chunk(chunk), m_context(context), m_send(send), m_crc(crc) {
    CConstStringBuffer::Clear();
}

bool CConstStringBuffer::Clear() {
    std::fill(m_chunk.begin(), m_chunk.end(), '\0');
    m_filled = 0;
    return true;
}

bool CConstStringBuffer::Flush() {
    if (m_send == nullptr || m_filled == 0) {
        return true;
    }
    const ByteSpan bytes = asBytes({m_chunk.data(), m_filled});
    if (m_crc != nullptr) {
        m_crc->Update(bytes);
    }
    return m_send(m_context, bytes) && Clear();
}

bool CConstStringBuffer::WriteBytes(const char* bytes, std::size_t count) {
    // An empty chunk could never take a byte, so the loop below would not end.
    if (bytes == nullptr || (m_chunk.empty() && count > 0)) {
        return false;
    }
    for (std::string_view rest(bytes, count); !rest.empty();) {
        // Room is made only when another byte is waiting, so a chunk that was filled exactly stays
        // until then. With a chunk of 4, writing 10 bytes sends two chunks and leaves m_filled at
        // 2.
        if (m_filled == m_chunk.size() && !(m_send != nullptr ? Flush() : Clear())) {
            return false;
        }
        const std::size_t copied = rest.copy(m_chunk.data() + m_filled, m_chunk.size() - m_filled);
        m_filled += copied;
        rest.remove_prefix(copied);
    }
    return true;
}
