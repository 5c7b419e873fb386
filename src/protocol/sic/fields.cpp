/*
 * Converts single values between the bytes of a SIC field and a number or text. For reading,
 * decodeField picks the class by type, and its Decode checks the length and puts the bytes into
 * the order that the class stores. For writing, CConvertDataTypePU8 builds the bytes from text,
 * with encodeRaw doing the plain values. Numbers are handled as little-endian throughout, and
 * inOrder alone deals with the other order.
 */
#include "protocol/sic/fields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>
#include <utility>

#include "data/value_texts.h"

namespace {

// The integer that has the bits of a T.
template <class T>
using BitsOf =
    std::conditional_t<std::integral<T>, T, std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;

// Reverses everything it is given, so callers must cut out the field first. Any order but
// BigEndian leaves the bytes alone.
std::string inOrder(std::string bytes, E_ConvFormat order) {
    if (order == E_ConvFormat::BigEndian) {
        std::reverse(bytes.begin(), bytes.end());
    }
    return bytes;
}

std::int32_t saturate(double value) {
    using Limits = std::numeric_limits<std::int32_t>;
    // NaN has to be caught first, since clamp would let it through and casting it to an integer is
    // undefined. The limits are exact in a double, so 3e9 becomes 2147483647, and -2.7 becomes -2.
    return std::isnan(value) ? 0 : static_cast<std::int32_t>(std::clamp<double>(value, Limits::min(), Limits::max()));
}

// A number that is stored as a T.
template <class T>
class CConvertDataTypeBase final : public IConvertDataType {
public:
    // Needs sizeof(T) bytes, which Decode has checked. The bits are taken over unchanged: 00 00 80
    // 3F loads as 0x3F800000, which is 1.0 as a float.
    explicit CConvertDataTypeBase(ByteSpan littleEndian)
        : m_value(std::bit_cast<T>(loadLittleEndian<BitsOf<T>>(littleEndian))) {}

    static std::unique_ptr<IConvertDataType> Decode(ByteSpan bytes, E_ConvFormat order) {
        if (bytes.size() < sizeof(T)) {
            return nullptr;
        }
        // Only this field's bytes are copied and reversed, not those of the fields behind it. A
        // big-endian UInt16 of 01 02 becomes 02 01 and loads as 0x0102, which is 258.
        const std::string field = inOrder(std::string(asText(bytes.first(sizeof(T)))), order);
        return std::make_unique<CConvertDataTypeBase>(asBytes(field));
    }

    std::string AsString() const override {
        if constexpr (std::integral<T>) {
            // The 8-bit types are promoted to int here, so a byte of 65 gives "65" and not a
            // letter.
            return std::to_string(m_value);
        } else {
            // A double passes through float as well, so its text has no more than float precision.
            return FloatToText(AsFloat());
        }
    }

    std::int32_t AsInt() const override {
        if constexpr (std::integral<T>) {
            // Wraps where the value does not fit: a UInt32 of 4294967295 gives -1.
            return static_cast<std::int32_t>(m_value);
        } else {
            return saturate(m_value);
        }
    }

    // A float holds 24 significant bits, so larger integers may be rounded: 16777217 gives
    // 16777216.
    float AsFloat() const override { return static_cast<float>(m_value); }
    std::size_t GetLength() const override { return sizeof(T); }

private:
    T m_value;
};

using CConvertDataTypeU8 = CConvertDataTypeBase<std::uint8_t>;
using CConvertDataTypeI8 = CConvertDataTypeBase<std::int8_t>;
using CConvertDataTypeU16 = CConvertDataTypeBase<std::uint16_t>;
using CConvertDataTypeI16 = CConvertDataTypeBase<std::int16_t>;
using CConvertDataTypeU32 = CConvertDataTypeBase<std::uint32_t>;
using CConvertDataTypeI32 = CConvertDataTypeBase<std::int32_t>;
using CConvertDataTypeFloat = CConvertDataTypeBase<float>;
using CConvertDataTypeDouble = CConvertDataTypeBase<double>;

class CConvertDataTypeText final : public IConvertDataType {
public:
    // `field` includes its NUL.
    explicit CConvertDataTypeText(std::string field) : m_field(std::move(field)) {}

    static std::unique_ptr<IConvertDataType> Decode(ByteSpan bytes, E_ConvFormat order) {
        // Without a NUL the end of the text has not arrived, so the field counts as incomplete,
        // like a number with too few bytes.
        const std::size_t nul = asText(bytes).find('\0');
        if (nul == std::string_view::npos) {
            return nullptr;
        }
        // The NUL stays in the field so that GetLength covers it: "AB" takes 3 bytes, and the next
        // field starts behind them.
        return std::make_unique<CConvertDataTypeText>(inOrder(std::string(asText(bytes.first(nul + 1))), order));
    }

    std::string AsString() const override { return std::string(upToNul(m_field)); }
    std::int32_t AsInt() const override { return StringToInt(upToNul(m_field)); }
    float AsFloat() const override { return TextToFloat(upToNul(m_field)); }
    std::size_t GetLength() const override { return m_field.size(); }

private:
    std::string m_field;
};

template <class T>
std::string littleEndian(T value) {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    storeLittleEndian(bytes, 0, std::bit_cast<BitsOf<T>>(value));
    return std::string(asText(bytes));
}

// Signed and unsigned types of one width share a case because their low bits agree: "-1" as Int8
// and "255" as UInt8 both give FF. The casts cut off higher bits, so "300" as UInt8 gives 300 -
// 256 = 44.
std::string encodeRaw(std::string_view text, E_ConvertDataType type) {
    switch (type) {
        case E_ConvertDataType::UInt8:
        case E_ConvertDataType::Int8: return littleEndian(static_cast<std::uint8_t>(TextToInt(text)));
        case E_ConvertDataType::UInt16:
        case E_ConvertDataType::Int16: return littleEndian(static_cast<std::uint16_t>(TextToInt(text)));
        case E_ConvertDataType::UInt32:
        case E_ConvertDataType::Int32: return littleEndian(TextToInt(text));
        case E_ConvertDataType::Float: return littleEndian(TextToFloat(text));
        // The explicit <double> is what makes the field 8 bytes long; T would otherwise follow the
        // type of TextToFloat. The value itself still has the precision of that function's result.
        case E_ConvertDataType::Double: return littleEndian<double>(TextToFloat(text));
        case E_ConvertDataType::Pchar: return std::string(text) + '\0';
        case E_ConvertDataType::Unknown: break;
    }
    return {};
}

}  // namespace

// An unknown type and a field cut short both give null, so the caller cannot tell them apart by
// the result.
std::unique_ptr<IConvertDataType> decodeField(ByteSpan bytes, E_ConvertDataType type, E_ConvFormat order) {
    switch (type) {
        case E_ConvertDataType::UInt8: return CConvertDataTypeU8::Decode(bytes, order);
        case E_ConvertDataType::Int8: return CConvertDataTypeI8::Decode(bytes, order);
        case E_ConvertDataType::UInt16: return CConvertDataTypeU16::Decode(bytes, order);
        case E_ConvertDataType::Int16: return CConvertDataTypeI16::Decode(bytes, order);
        case E_ConvertDataType::UInt32: return CConvertDataTypeU32::Decode(bytes, order);
        case E_ConvertDataType::Int32: return CConvertDataTypeI32::Decode(bytes, order);
        case E_ConvertDataType::Float: return CConvertDataTypeFloat::Decode(bytes, order);
        case E_ConvertDataType::Double: return CConvertDataTypeDouble::Decode(bytes, order);
        case E_ConvertDataType::Pchar: return CConvertDataTypeText::Decode(bytes, order);
        case E_ConvertDataType::Unknown: break;
    }
    return nullptr;
}

CConvertDataTypePU8::CConvertDataTypePU8(std::string_view text, E_ConvertDataType type, E_ConvFormat order,
                                         E_Formatted form, E_FormatSpecifier specifier) {
    // This form ignores both the type and the specifier: "12" becomes the two digits, a NUL and a
    // tab. In the other form an Unknown type leaves the field empty.
    if (form == E_Formatted::StringFormatted) {
        m_bytes = std::string(text) + '\0' + '\t';
    } else if (type != E_ConvertDataType::Unknown) {
        if (specifier == E_FormatSpecifier::WithFormatSP) {
            m_bytes += static_cast<char>(type);
        }
        m_bytes += encodeRaw(text, type);
    }
    m_bytes = inOrder(std::move(m_bytes), order);
}
