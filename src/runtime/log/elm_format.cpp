#include "runtime/log/elm_format.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "runtime/text/ascii.h"

namespace {

// `type` replaces the modifiers and the letter of the conversion.
template <class T>
void appendConverted(std::string& out, const ElmConversion& conversion, std::string_view type, T value) {
    const std::string format = std::string("%").append(conversion.options).append(type);
    const auto length = static_cast<std::size_t>(std::max(std::snprintf(nullptr, 0, format.c_str(), value), 0));
    const std::size_t start = out.size();
    out.resize(start + length);
    std::snprintf(out.data() + start, length + 1, format.c_str(), value);
}

void appendText(std::string& out, const ElmConversion& conversion, std::string_view text) {
    if (conversion.options.empty()) {
        out += text;
    } else {
        appendConverted(out, conversion, "s", std::string(text).c_str());
    }
}

// A number of up to 32 bits is read as printf reads it: with the signedness of the conversion.
void appendNumber(std::string& out, const ElmConversion& conversion, const ElmArgument& argument) {
    using Kind = ElmArgument::Kind;
    const auto asSigned = static_cast<long long>(argument.number);
    if (conversion.letter == 'd' || conversion.letter == 'i') {
        if (argument.kind == Kind::Unsigned64 && asSigned < 0) {
            appendConverted(out, conversion, "llu", static_cast<unsigned long long>(argument.number));
        } else {
            appendConverted(out, conversion, "lld",
                            argument.kind == Kind::Number32 ? static_cast<std::int32_t>(asSigned) : asSigned);
        }
        return;
    }
    // A negative long reads the same whether the build gives it 32 bits or 64.
    const bool narrow = argument.kind == Kind::Number32 || (argument.kind == Kind::Signed64 && asSigned < 0 &&
                                                            asSigned >= std::numeric_limits<std::int32_t>::min());
    const unsigned long long value = narrow ? static_cast<std::uint32_t>(argument.number) : argument.number;
    appendConverted(out, conversion, std::string("ll") + conversion.letter, value);
}

}  // namespace

ElmByteArray::ElmByteArray(ByteSpan bytes) {
    m_text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        appendHex(m_text, byte);
    }
}

void elmAppendFormatted(std::string& out, std::string_view format, std::span<const ElmArgument> arguments) {
    if (arguments.empty()) {
        out += format;
        return;
    }
    std::size_t copied = 0;
    while (const auto conversion = ElmConversion::find(format, copied)) {
        out += format.substr(copied, conversion->begin - copied);
        copied = conversion->end;
        if (conversion->letter == '%') {
            out += '%';
        } else if (!arguments.empty()) {
            if (arguments.front().kind == ElmArgument::Kind::Text) {
                appendText(out, *conversion, upToNul(arguments.front().text));
            } else {
                appendNumber(out, *conversion, arguments.front());
            }
            arguments = arguments.subspan(1);
        }
    }
    out += format.substr(copied);
}
