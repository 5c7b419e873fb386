#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/text/bytes.h"

// The formats of log records, a subset of printf's: "%s" for texts and "%d", "%i", "%u", "%x" and "%X" for
// integers and enumerations, with flags, width and precision. Length modifiers are accepted and mean nothing:
// an argument knows its own width, so that a line reads the same in every build.

// Bytes as a log argument for "%s": two upper-case hexadecimal digits each.
class ElmByteArray {
public:
    explicit ElmByteArray(ByteSpan bytes);

    operator std::string_view() const { return m_text; }

private:
    std::string m_text;
};

template <class T>
concept ElmNumber = std::integral<T> || std::is_enum_v<T>;

template <class T>
concept ElmText = std::convertible_to<const T&, std::string_view>;

// One argument of a logging call. It only views a text.
struct ElmArgument {
    enum class Kind : std::uint8_t { Text, Number32, Signed64, Unsigned64 };

    ElmArgument() = default;
    ElmArgument(const char* value) : text(value != nullptr ? value : "(null)") {}
    template <class T, std::enable_if_t<ElmText<T> && std::is_class_v<T>, int> = 0>
    ElmArgument(const T& value) : text(value) {}
    template <ElmNumber T>
    ElmArgument(T value)
        : kind(sizeof(T) <= sizeof(std::uint32_t) ? Kind::Number32
               : std::is_unsigned_v<T>            ? Kind::Unsigned64
                                                  : Kind::Signed64),
          number(static_cast<std::uint64_t>(value)) {}

    Kind kind = Kind::Text;
    std::uint64_t number = 0;
    std::string_view text;
};

inline constexpr std::size_t kElmMaxArguments = 4;

// One "%..." of a format.
struct ElmConversion {
    std::size_t begin;
    std::size_t end;
    std::string_view options;  // flags, width and precision
    char letter;               // NUL when the format ends first

    // The first one at or after `from`.
    static constexpr std::optional<ElmConversion> find(std::string_view format, std::size_t from) {
        const std::size_t percent = format.find('%', from);
        if (percent == std::string_view::npos) {
            return std::nullopt;
        }
        const std::size_t modifiers = format.find_first_not_of("-+ #.0123456789", percent + 1);
        const std::size_t last = format.find_first_not_of("hlz", modifiers);
        if (last == std::string_view::npos) {
            return ElmConversion{percent, format.size(), {}, '\0'};
        }
        return ElmConversion{percent, last + 1, format.substr(percent + 1, modifiers - percent - 1), format[last]};
    }
};

// Whether the conversions of `format` take `arguments`, which has an 's' for each text and a 'd' for each number.
constexpr bool elmFormatFits(std::string_view format, std::string_view arguments) {
    if (arguments.empty()) {
        return !ElmConversion::find(format, 0);
    }
    std::size_t used = 0;
    for (auto next = ElmConversion::find(format, 0); next; next = ElmConversion::find(format, next->end)) {
        if (next->letter == '%') {
            continue;
        }
        const bool numeric = std::string_view("diuxX").find(next->letter) != std::string_view::npos;
        if ((!numeric && next->letter != 's') || used == arguments.size() ||
            arguments[used++] != (numeric ? 'd' : 's')) {
            return false;
        }
    }
    return used == arguments.size() && used <= kElmMaxArguments;
}

template <class... Args>
struct ElmSignature {
    static constexpr char kLetters[] = {(ElmNumber<Args> ? 'd' : ElmText<Args> ? 's' : '?')..., '\0'};
};

// Only for decltype.
template <class... Args>
ElmSignature<Args...> elmSignatureOf(const Args&...);

// Appends `format` with `arguments` filled in; without arguments it is appended as it is. A text ends at its
// first NUL.
void elmAppendFormatted(std::string& out, std::string_view format, std::span<const ElmArgument> arguments);
