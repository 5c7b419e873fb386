#include "protocol/sic/sic_converter.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/value_texts.h"
#include "protocol/sic/fields.h"
#include "runtime/files/file_system.h"
#include "runtime/log/elm_log.h"
#include "runtime/rt_sys.h"
#include "xml/element_parser.h"

using namespace Qor::Data;

namespace {

constexpr std::string_view kRulesPath = "\\SicConverter.xml";

// The value that a field means in a command's data: the child of its name, or the data itself.
CExportable* findValue(CExportable& data, const CConvertData& field) {
    const auto* collection = kindCast<CDataValueCollection>(&data);
    return collection != nullptr ? collection->FindChildByName(field.Name) : &data;
}

// The numbers of a collection of numbers; nothing for any other value.
std::optional<std::vector<CExportable*>> elementsOf(const CExportable* value) {
    const auto widen = [](const auto& elements) { return std::vector<CExportable*>(elements.begin(), elements.end()); };
    if (const auto* reals = kindCast<CDataValueFloatCollection>(value)) {
        return widen(reals->GetTypedChildren());
    }
    if (const auto* integers = kindCast<CDataValueInt32Collection>(value)) {
        return widen(integers->GetTypedChildren());
    }
    return std::nullopt;
}

// Nothing for a value that is no number and no string.
std::optional<std::string> textOf(const CExportable* value) {
    if (const auto* text = kindCast<CDataValueString>(value)) {
        return text->GetValue();
    }
    if (const auto* integer = kindCast<CDataValueInt32>(value)) {
        return IntToText(integer->GetValue());
    }
    if (const auto* real = kindCast<CDataValueFloat>(value)) {
        return FloatToText(real->GetValue());
    }
    return std::nullopt;
}

// The readers take their fields off the front of `input`.
bool readField(const CConvertData& field, CExportable& target, ByteSpan& input) {
    const auto length = field.ReadValue(input, target);
    input = input.subspan(length.value_or(0));
    return length.has_value();
}

bool readParameters(const CConvertCommand& rule, ByteSpan& input) {
    const CParameterCollection* parameters = rule.GetDataCommand()->GetParameters();
    for (const CConvertData& field : rule.GetParameterConversions()) {
        CDataValueBase* parameter = parameters != nullptr ? parameters->FindChildByName(field.Name) : nullptr;
        if (parameter == nullptr) {
            ELM(ELM_WARNING, "No parameter object found");
            return false;
        }
        if (!readField(field, *parameter, input)) {
            return false;
        }
    }
    return true;
}

bool readDataValue(const CConvertData& field, CExportable* value, ByteSpan& input) {
    if (const auto elements = elementsOf(value)) {
        return std::all_of(elements->begin(), elements->end(),
                           [&](CExportable* element) { return readField(field, *element, input); });
    }
    return !textOf(value) || readField(field, *value, input);
}

bool readData(const CConvertCommand& rule, ByteSpan& input) {
    CExportable* data = rule.GetDataCommand()->GetData();
    for (const CConvertData& field : rule.GetDataConversions()) {
        if (field.Data != E_DataDirection::Output) {
            continue;
        }
        if (data == nullptr) {
            ELM(ELM_WARNING, "No data object found");
            return false;
        }
        if (!readDataValue(field, findValue(*data, field), input)) {
            return false;
        }
    }
    return true;
}

// The values that one field conversion takes from an answer's data.
std::vector<CExportable*> answerValues(CExportable& data, const CConvertData& field) {
    CExportable* value = findValue(data, field);
    if (auto elements = elementsOf(value)) {
        elements->resize(std::min(elements->size(), static_cast<std::size_t>(std::max(field.Number, 0))));
        return std::move(*elements);
    }
    const auto* named = kindCast<CDataValueBase>(value);
    if (named == nullptr || named->GetName() != field.Name) {
        ELM(ELM_WARNING, "Wrong DataValue name");
        return {};
    }
    return {value};
}

void logRemainingBytes(ByteSpan bytes) {
    ELM(ELM_WARNING, "There are more bytes available than expected: Remaining bytes: %d", bytes.size());
}

}  // namespace

bool CSicToQor3Converter::Load() {
    // There is no file system when the library failed to start, and none is worth waiting for.
    const CFileSystem* fileSystem = g_pRtSys->findFileSystem();
    if (fileSystem == nullptr) {
        return false;
    }
    const auto file = fileSystem->openFile(kRulesPath, E_FileMode::Read);
    if (!file->isOpen()) {
        return false;
    }
    SetRules(file->readAll());
    return true;
}

void CSicToQor3Converter::SetRules(std::string_view document) {
    XML::CXMLElementParser parser;
    m_rules = kindCast<CSicToQor3Data>(parser.Parse(document));
}

CDataCommand* CSicToQor3Converter::SicToCommand(ByteSpan command) {
    if (command.empty()) {
        return nullptr;
    }
    if (!m_rules) {
        ELM(ELM_WARNING, "Sic Command List is empty!");
        return nullptr;
    }
    const CConvertCommand* rule = FindByCommandId(command);
    if (rule == nullptr) {
        logRemainingBytes(command);
        return nullptr;
    }
    ByteSpan fields = command.subspan(rule->GetCommandId().size());
    if (!readParameters(*rule, fields) || !readData(*rule, fields)) {
        return nullptr;
    }
    if (!fields.empty()) {
        logRemainingBytes(fields);
        return nullptr;
    }
    return rule->GetDataCommand();
}

std::int32_t CSicToQor3Converter::AnswerToSic(MutableByteSpan output, const CDataCommandBase* answer,
                                              E_Formatted form) const {
    if (answer == nullptr) {
        return kNotConverted;
    }
    const CConvertCommand* rule = FindByAnswerId(answer->GetId());
    if (rule == nullptr) {
        return 0;
    }
    std::size_t written = 0;
    for (const CConvertData& field : rule->GetDataConversions()) {
        if (answer->GetData() == nullptr) {
            ELM(ELM_WARNING, "No DataValue object found");
            return kNotConverted;
        }
        for (const CExportable* value : answerValues(*answer->GetData(), field)) {
            const CConvertDataTypePU8 encoded(textOf(value).value_or(""), field.Type, field.ConvFormat, form,
                                              field.FormatSpecifier);
            const ByteSpan bytes = encoded.GetBytes();
            if (bytes.size() > output.size() - written) {
                ELM(ELM_WARNING, "Not enough memory space available");
                return kNotConverted;
            }
            std::copy(bytes.begin(), bytes.end(), output.subspan(written).begin());
            written += bytes.size();
        }
    }
    return static_cast<std::int32_t>(written);
}

const CConvertCommand* CSicToQor3Converter::FindByCommandId(ByteSpan command) const {
    for (const auto& rule : m_rules->GetConvertCommands()) {
        if (rule->GetCommandId().empty()) {
            ELM(ELM_WARNING, "Sic Command ID has not beeen set!");
        } else if (asText(command).starts_with(asText(rule->GetCommandId()))) {
            return rule.Get();
        }
    }
    return nullptr;
}

const CConvertCommand* CSicToQor3Converter::FindByAnswerId(std::int32_t id) const {
    if (!m_rules) {
        ELM(ELM_WARNING, "No corresponding Sic Command found!");
        return nullptr;
    }
    for (const auto& rule : m_rules->GetConvertCommands()) {
        if (rule->GetDataCommand()->GetId() == id) {
            return rule.Get();
        }
    }
    ELM(ELM_WARNING, "No Return Data for Sic Command defined!");
    return nullptr;
}
