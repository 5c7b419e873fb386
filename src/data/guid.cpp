#include "data/guid.h"

#include <charconv>

#include "platform/random.h"
#include "runtime/text/ascii.h"

CGuid CGuid::NewGuid() {
    CGuid guid;
    if (!platform::secureRandom(guid.m_bytes)) {
        return {};
    }
    // The version and the variant of RFC 4122.
    guid.m_bytes[6] = (guid.m_bytes[6] & 0x0F) | 0x40;
    guid.m_bytes[8] = (guid.m_bytes[8] & 0x3F) | 0x80;
    return guid;
}

CGuid CGuid::FromText(std::string_view text) {
    CGuid guid;
    guid.Parse(text);
    return guid;
}

bool CGuid::Parse(std::string_view text) {
    const std::size_t allDigits = 2 * m_bytes.size();
    std::size_t digits = 0;
    m_bytes = {};
    for (const char& character : text) {
        std::uint8_t digit = 0;
        if (digits < allDigits && std::from_chars(&character, &character + 1, digit, 16).ec == std::errc()) {
            std::uint8_t& byte = m_bytes[digits++ / 2];
            byte = static_cast<std::uint8_t>(byte << 4 | digit);
        }
    }
    if (digits < allDigits - 1) {
        m_bytes = {};
        return false;
    }
    return true;
}

std::string CGuid::ToString() const {
    std::string text;
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        appendHex(text, m_bytes[i], kLowerHexDigits);
    }
    return text;
}
