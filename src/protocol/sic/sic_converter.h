#pragma once

#include <cstdint>
#include <string_view>

#include "data/commands.h"
#include "protocol/sic/rules.h"
#include "runtime/object/exportable.h"
#include "runtime/text/bytes.h"

// Translates SIC commands into data commands, and their results into SIC answers, by the rules of
// "SicConverter.xml". One thread at a time uses it.
class CSicToQor3Converter {
public:
    static constexpr std::int32_t kNotConverted = -1;

    // Reads the file from the application folder. False, with the rules unchanged, when it cannot be opened.
    bool Load();
    // Replaces the rules with those of `document`; none are left when it is no valid file of rules.
    void SetRules(std::string_view document);

    // The template of the first rule whose id begins `command`, filled with the fields that follow. It belongs to
    // the rules and changes with the next conversion. Null when no rule matches or its fields do not fit exactly.
    Qor::Data::CDataCommand* SicToCommand(ByteSpan command);

    // Writes the fields of the rule with the answer's id and returns their length, which is 0 without such a rule.
    // kNotConverted when there is no answer, it has no data, or a field does not fit; earlier fields stay written.
    std::int32_t AnswerToSic(MutableByteSpan output, const Qor::Data::CDataCommandBase* answer, E_Formatted form) const;

private:
    const CConvertCommand* FindByCommandId(ByteSpan command) const;
    const CConvertCommand* FindByAnswerId(std::int32_t id) const;

    CExportableRef<CSicToQor3Data> m_rules;
};
