/*
 * Keeps bytes in a circle inside one fixed block, described by the position of the oldest byte and
 * the number stored, so nothing is moved when bytes leave.
 */
#include "runtime/text/ring_buffer.h"

#include <algorithm>

std::size_t CRingBuffer::write(std::string_view bytes) {
    bytes = bytes.substr(0, freeSpace());
    const std::size_t start = wrap(m_oldest + m_count);
    // With a capacity of 8, m_oldest 6 and m_count 1, three bytes start at 7: one goes there, two
    // to positions 0 and 1.
    const std::size_t beforeEnd = bytes.copy(m_block.data() + start, m_block.size() - start);
    bytes.copy(m_block.data(), bytes.size(), beforeEnd);
    m_count += bytes.size();
    return bytes.size();
}

std::size_t CRingBuffer::read(std::span<char> buffer) {
    const std::size_t count = std::min(buffer.size(), m_count);
    const std::size_t beforeEnd = std::min(count, m_block.size() - m_oldest);
    std::copy_n(m_block.data() + m_oldest, beforeEnd, buffer.data());
    std::copy_n(m_block.data(), count - beforeEnd, buffer.data() + beforeEnd);
    return skip(count);
}

std::size_t CRingBuffer::skip(std::size_t count) {
    count = std::min(count, m_count);
    m_oldest = wrap(m_oldest + count);
    m_count -= count;
    return count;
}

void CRingBuffer::clear() {
    std::ranges::fill(m_block, '\0');
}
