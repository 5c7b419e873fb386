#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

// A first-in-first-out store of a fixed number of bytes. Its owner guards it.
class CRingBuffer {
public:
    explicit CRingBuffer(std::size_t capacity) : m_block(capacity) {}

    // Each handles as many bytes as it can and returns their number.
    std::size_t write(std::string_view bytes);
    std::size_t read(std::span<char> buffer);
    std::size_t skip(std::size_t count);

    // Overwrites the bytes with zeros. They stay counted.
    void clear();

    std::size_t count() const { return m_count; }
    std::size_t freeSpace() const { return m_block.size() - m_count; }

private:
    // `position` is below twice the capacity.
    std::size_t wrap(std::size_t position) const {
        return position < m_block.size() ? position : position - m_block.size();
    }

    std::vector<char> m_block;
    std::size_t m_oldest = 0;
    std::size_t m_count = 0;
};
