#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/sic/rules.h"
#include "runtime/text/bytes.h"

// One decoded field of a SIC command.
class IConvertDataType {
public:
    virtual ~IConvertDataType() = default;

    virtual std::string AsString() const = 0;
    // A floating-point value is cut toward zero and saturates, and NaN gives 0. A UInt32 keeps its bits.
    virtual std::int32_t AsInt() const = 0;
    virtual float AsFloat() const = 0;
    // How many bytes the field took.
    virtual std::size_t GetLength() const = 0;
};

// The field at the start of `bytes`. Null when the type is unknown or the bytes end before the field does.
std::unique_ptr<IConvertDataType> decodeField(ByteSpan bytes, E_ConvertDataType type, E_ConvFormat order);

// One encoded field of a SIC answer.
class CConvertDataTypePU8 {
public:
    // `text` is the value as a document spells it.
    CConvertDataTypePU8(std::string_view text, E_ConvertDataType type, E_ConvFormat order, E_Formatted form,
                        E_FormatSpecifier specifier);

    ByteSpan GetBytes() const { return asBytes(m_bytes); }

private:
    std::string m_bytes;
};
