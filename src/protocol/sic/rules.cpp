/*
 * Holds the working parts of the conversion rules: ReadValue moves one decoded field into a data
 * object, and the other methods fill the rules. A conversion takes its command and its id once
 * each, and a second attempt is refused with a warning.
 */
#include "protocol/sic/rules.h"

#include "protocol/sic/fields.h"
#include "runtime/log/elm_log.h"

using namespace Qor::Data;

// When the field cannot be decoded, the target keeps its value. A target of none of the kinds
// below is left alone too, but the length is still returned, so the caller can step over the
// field.
std::optional<std::size_t> CConvertData::ReadValue(ByteSpan bytes, CExportable& target) const {
    const auto field = decodeField(bytes, Type, ConvFormat);
    if (!field) {
        return std::nullopt;
    }
    // The parameters that know whether they were set come before the plain value that one of them derives from.
    if (auto* stringParameter = kindCast<CParameterString>(&target)) {
        stringParameter->SetValue(field->AsString());
    } else if (auto* enumParameter = kindCast<CParameterEnum>(&target)) {
        enumParameter->SetValue(field->AsString());
    } else if (auto* real = kindCast<CDataValueFloat>(&target)) {
        real->SetValue(field->AsFloat());
    } else if (auto* integer = kindCast<CDataValueInt32>(&target)) {
        integer->SetValue(field->AsInt());
    } else if (auto* text = kindCast<CDataValueString>(&target)) {
        text->SetValue(field->AsString());
    }
    return field->GetLength();
}

bool CConvertCommand::SetDataCommand(CExportableRef<CDataCommand> command) {
    if (m_command) {
        ELM(ELM_WARNING, "CDataCommand is already set!");
        return false;
    }
    m_command = std::move(command);
    return true;
}

bool CConvertCommand::SetCommandId(ByteSpan id) {
    if (!m_commandId.empty()) {
        ELM(ELM_WARNING, "CommandID is already set!");
        return false;
    }
    // An empty id would match every SIC command.
    if (id.empty()) {
        ELM(ELM_WARNING, "Pointer to parameter CommandID is emtpy!");
        return false;
    }
    // Copies the bytes, so the caller's buffer may go afterwards.
    m_commandId.assign(id.begin(), id.end());
    return true;
}

// A null reference is skipped silently and adds no entry to the list.
void CSicToQor3Data::AddDataCommand(CExportableRef<CDataCommand> command) {
    if (command) {
        m_commands.AddTail(std::move(command));
    }
}

void CSicToQor3Data::AddConvertCommand(CExportableRef<CConvertCommand> conversion) {
    if (conversion) {
        m_conversions.AddTail(std::move(conversion));
    }
}
