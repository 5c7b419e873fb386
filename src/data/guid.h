#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A 16-byte identifier, all zero by default. Its text shows the bytes in storage order.
class CGuid {
public:
    // A random GUID of version 4. Zero when the system has no random bytes to give.
    static CGuid NewGuid();
    // What Parse() leaves, whether it succeeds or not.
    static CGuid FromText(std::string_view text);

    bool Assign(const CGuid& other) {
        *this = other;
        return true;
    }

    // Reads 32 hexadecimal digits, of which the last may be missing, and skips every other character.
    // With fewer digits the GUID becomes zero and the result is false.
    bool Parse(std::string_view text);
    // 8-4-4-4-12 lower-case digits.
    std::string ToString() const;

    bool IsZero() const { return *this == CGuid(); }
    bool operator==(const CGuid&) const = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};
