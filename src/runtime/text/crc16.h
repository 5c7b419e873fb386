#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "runtime/text/bytes.h"

// A running 16-bit CRC, most significant bit first. The value does not depend on how the input is cut.
class CCrc16 {
public:
    // `polynomial` is in the normal notation.
    CCrc16(std::uint16_t polynomial, std::uint16_t initialValue, bool finalInversion);
    virtual ~CCrc16() = default;

    // Both return the register, without the final inversion.
    std::uint16_t Update(ByteSpan bytes);
    std::uint16_t UpdateByte(std::uint8_t byte) { return Update({&byte, 1}); }

    // The CRC of the bytes so far; the run may go on afterwards.
    std::uint16_t GetValue() const;
    void Reset();

protected:
    // Row k holds what a byte contributes when k more bytes follow it, so that one step takes 16 bytes.
    using Table = std::array<std::array<std::uint16_t, 256>, 16>;

    static constexpr Table MakeTable(std::uint16_t polynomial);
    // Initial value 0 and no inversion, on a table that outlives the object.
    explicit CCrc16(const Table& table) : m_table(&table) {}

private:
    std::unique_ptr<const Table> m_ownTable;
    const Table* m_table;
    std::uint16_t m_initialValue = 0;
    bool m_finalInversion = false;
    bool m_started = false;
    std::uint16_t m_register = 0;
};

// CRC-16/XMODEM, the trailer of every frame. A block followed by its own CRC, high byte first, gives 0.
// Making one costs nothing: all share one table.
class CCrc16Qor : public CCrc16 {
public:
    CCrc16Qor();

private:
    static const Table kTable;
};
