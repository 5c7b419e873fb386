#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/commands.h"
#include "runtime/object/exportable.h"
#include "runtime/object/list.h"
#include "runtime/text/bytes.h"

// What the file of SIC conversion rules becomes. A SIC command is a command id followed by binary fields.

// The number is also the byte that names the type in an answer.
enum class E_ConvertDataType : std::uint32_t {
    Unknown = 0,
    UInt8 = 1,
    Int8 = 2,
    UInt16 = 3,
    Int16 = 4,
    UInt32 = 5,
    Int32 = 6,
    Float = 7,
    Double = 8,
    Pchar = 9,  // text with its NUL
};

// BigEndian reverses all the bytes of a field, whatever they mean.
enum class E_ConvFormat : std::uint32_t { Unset = 0, LowEndian = 1, BigEndian = 2 };
enum class E_Formatted : std::uint32_t { Unset = 0, Raw = 1, StringFormatted = 2 };
// WithFormatSP puts the type's number before a raw field of an answer.
enum class E_FormatSpecifier : std::uint32_t { Unset = 0, WithFormatSP = 1, NoFormatSP = 2 };
// Only the data values that are Output are read from a SIC command.
enum class E_DataDirection : std::uint32_t { Input = 0, Output = 1 };

// The conversion of one field.
struct CConvertData {
    std::string Name{};  // of the parameter or data value
    E_ConvertDataType Type = E_ConvertDataType::Unknown;
    std::int32_t Number = 0;  // how many elements of a collection go into an answer
    E_ConvFormat ConvFormat = E_ConvFormat::Unset;
    E_Formatted Formatted = E_Formatted::Unset;  // without effect: the call chooses the form of its answer
    E_FormatSpecifier FormatSpecifier = E_FormatSpecifier::Unset;
    E_DataDirection Data = E_DataDirection::Input;

    // Decodes the field at the start of `bytes` into `target`, if that is of a kind that takes a value, and returns
    // the field's length. Nothing when the type is unknown or the bytes end too soon.
    std::optional<std::size_t> ReadValue(ByteSpan bytes, CExportable& target) const;
};

// The conversion of one SIC command.
class CConvertCommand : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    // Both can be set once; a second attempt is logged and false. A null command changes nothing.
    bool SetDataCommand(CExportableRef<Qor::Data::CDataCommand> command);
    bool SetCommandId(ByteSpan id);

    void AddParameterConversion(CConvertData field) { m_parameterConversions.push_back(std::move(field)); }
    void AddDataConversion(CConvertData field) { m_dataConversions.push_back(std::move(field)); }

    // The template, which a conversion fills in place.
    Qor::Data::CDataCommand* GetDataCommand() const { return m_command.Get(); }
    // Empty until it is set.
    ByteSpan GetCommandId() const { return m_commandId; }
    const std::vector<CConvertData>& GetParameterConversions() const { return m_parameterConversions; }
    const std::vector<CConvertData>& GetDataConversions() const { return m_dataConversions; }

private:
    CExportableRef<Qor::Data::CDataCommand> m_command;
    std::vector<std::uint8_t> m_commandId;
    std::vector<CConvertData> m_parameterConversions;
    std::vector<CConvertData> m_dataConversions;
};

// The root of the file, with its commands and their conversions in the file's order.
class CSicToQor3Data : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    // Both ignore null.
    void AddDataCommand(CExportableRef<Qor::Data::CDataCommand> command);
    void AddConvertCommand(CExportableRef<CConvertCommand> conversion);

    const CExportableList<Qor::Data::CDataCommand>& GetDataCommands() const { return m_commands; }
    const CExportableList<CConvertCommand>& GetConvertCommands() const { return m_conversions; }

private:
    CExportableList<Qor::Data::CDataCommand> m_commands;
    CExportableList<CConvertCommand> m_conversions;
};
