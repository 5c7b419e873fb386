#include "runtime/text/crc16.h"

#include <utility>

constexpr CCrc16::Table CCrc16::MakeTable(std::uint16_t polynomial) {
    Table table{};
    for (std::size_t byte = 0; byte < table[0].size(); ++byte) {
        auto value = static_cast<std::uint16_t>(byte << 8);
        for (auto& row : table) {
            for (int bit = 0; bit < 8; ++bit) {
                value = static_cast<std::uint16_t>((value << 1) ^ ((value & 0x8000) != 0 ? polynomial : 0));
            }
            row[byte] = value;
        }
    }
    return table;
}

CCrc16::CCrc16(std::uint16_t polynomial, std::uint16_t initialValue, bool finalInversion)
    : m_ownTable(std::make_unique<const Table>(MakeTable(polynomial))),
      m_table(m_ownTable.get()),
      m_initialValue(initialValue),
      m_finalInversion(finalInversion) {}

std::uint16_t CCrc16::Update(ByteSpan bytes) {
    if (bytes.empty()) {
        return m_register;
    }
    constexpr std::size_t kStep = std::tuple_size_v<Table>;
    const Table& table = *m_table;
    unsigned crc = std::exchange(m_started, true) ? m_register : m_initialValue;
    for (; bytes.size() >= kStep; bytes = bytes.subspan(kStep)) {
        // Only the first two bytes of a step depend on the step before, so they come last.
        unsigned rest = 0;
#pragma GCC unroll 16
        for (std::size_t i = 2; i < kStep; ++i) {
            rest ^= table[kStep - 1 - i][bytes[i]];
        }
        crc = rest ^ table[kStep - 1][(crc >> 8) ^ bytes[0]] ^ table[kStep - 2][(crc & 0xFF) ^ bytes[1]];
    }
    for (const std::uint8_t byte : bytes) {
        crc = ((crc << 8) & 0xFFFF) ^ table[0][(crc >> 8) ^ byte];
    }
    return m_register = static_cast<std::uint16_t>(crc);
}

std::uint16_t CCrc16::GetValue() const {
    return m_finalInversion ? static_cast<std::uint16_t>(~m_register) : m_register;
}

void CCrc16::Reset() {
    m_register = 0;
    m_started = false;
}

constinit const CCrc16::Table CCrc16Qor::kTable = MakeTable(0x1021);

CCrc16Qor::CCrc16Qor() : CCrc16(kTable) {}
