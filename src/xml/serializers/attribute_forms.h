#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "data/guid.h"
#include "data/value_texts.h"
#include "runtime/text/date_time.h"

// A form says how a value is spelled in an attribute, and when the attribute is ignored or left out:
//
//   static std::optional<V> Read<V>(std::string_view text);   nothing: the field stays as it is
//   static std::optional<std::string> Write(const V& value);  nothing: no attribute is written

namespace XML {

// Reading never fails: a text that makes no sense gives zero, false, the zero GUID and so on.
template <class V>
V valueFromText(std::string_view text) {
    if constexpr (std::same_as<V, bool>) {
        return TextToBool(text);
    } else if constexpr (std::integral<V> || std::is_enum_v<V>) {
        return static_cast<V>(TextToInt(text));
    } else if constexpr (std::same_as<V, float>) {
        return TextToFloat(text);
    } else if constexpr (std::same_as<V, CGuid>) {
        return CGuid::FromText(text);
    } else {
        return V(text);
    }
}

template <class V>
std::string valueToText(const V& value) {
    if constexpr (std::same_as<V, bool>) {
        return BoolToText(value);
    } else if constexpr (std::integral<V> || std::is_enum_v<V>) {
        return IntToText(static_cast<std::int32_t>(value));
    } else if constexpr (std::same_as<V, float>) {
        return FloatToText(value);
    } else if constexpr (std::same_as<V, CGuid>) {
        return value.ToString();
    } else if constexpr (std::same_as<V, CDateTime>) {
        return value.FormatIso();
    } else {
        return value;
    }
}

// Every text is read and every value written.
struct Plain {
    template <class V>
    static std::optional<V> Read(std::string_view text) {
        return valueFromText<V>(text);
    }
    template <class V>
    static std::optional<std::string> Write(const V& value) {
        return valueToText(value);
    }
};

// Not written when it is the empty text, false, zero or the zero GUID.
struct UnlessEmpty : Plain {
    template <class V>
    static std::optional<std::string> Write(const V& value) {
        return value == V() ? std::nullopt : Plain::Write(value);
    }
};

// Read, but never written.
struct NotWritten : Plain {
    template <class V>
    static std::optional<std::string> Write(const V& /*value*/) {
        return std::nullopt;
    }
};

// A GUID that is read only when it is well-formed, and written only when it is not zero.
struct ValidGuid : UnlessEmpty {
    template <std::same_as<CGuid> V>
    static std::optional<V> Read(std::string_view text) {
        CGuid guid;
        return guid.Parse(text) ? std::optional(guid) : std::nullopt;
    }
};

template <class V>
struct TKeyword {
    std::string_view text;
    V value;
};

// One of `kKeywords`, an array of TKeyword. Any other text reads as `kDefault`, which is not written.
template <const auto& kKeywords, auto kDefault>
struct Keyword {
    template <class V>
    static std::optional<V> Read(std::string_view text) {
        for (const auto& keyword : kKeywords) {
            if (keyword.text == text) {
                return keyword.value;
            }
        }
        return kDefault;
    }
    static std::optional<std::string> Write(decltype(kDefault) value) {
        if (value == kDefault) {
            return std::nullopt;
        }
        for (const auto& keyword : kKeywords) {
            if (keyword.value == value) {
                return std::string(keyword.text);
            }
        }
        return std::string();
    }
};

}  // namespace XML
