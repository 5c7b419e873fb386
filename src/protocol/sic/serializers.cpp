#include "protocol/sic/serializers.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data/value_texts.h"
#include "protocol/sic/rules.h"
#include "runtime/text/strings.h"

namespace XML {
namespace {

using namespace Qor::Data;

// Real ids have a few bytes. A rule that claims more than this gets none.
constexpr std::int32_t kMaxCommandIdLength = 1024;

// The keywords of each attribute, in the order of their enumeration, from the value 1 on.
constexpr std::array kTypeKeywords = {"UInt8", "Int8",  "UInt16", "Int16", "UInt32",
                                      "Int32", "Float", "Double", "Pchar"};
constexpr std::array kConvFormatKeywords = {"LowEndian", "BigEndian"};
constexpr std::array kFormattedKeywords = {"Raw", "StringFormatted"};
constexpr std::array kFormatSpecifierKeywords = {"WithFormatSP", "NoFormatSP"};
constexpr std::array kDataKeywords = {"Output"};

// The value 0 for a missing attribute and for any other text.
template <class Enum>
Enum readKeyword(std::optional<std::string_view> text, std::span<const char* const> keywords) {
    const auto found = std::find(keywords.begin(), keywords.end(), text.value_or(""));
    return static_cast<Enum>(found != keywords.end() ? found - keywords.begin() + 1 : 0);
}

E_ConvertDataType DataTypeFromText(std::optional<std::string_view> text) {
    return readKeyword<E_ConvertDataType>(text, kTypeKeywords);
}

CConvertData readField(const CXMLElement& element, const CExportable& value) {
    return {
        .Name = static_cast<const CDataValueBase&>(value).GetName(),
        .Type = DataTypeFromText(element.FindAttribute("Type")),
        .Number = TextToInt(element.FindAttribute("Number").value_or("")),
        .ConvFormat = readKeyword<E_ConvFormat>(element.FindAttribute("ConvFormat"), kConvFormatKeywords),
        .Formatted = readKeyword<E_Formatted>(element.FindAttribute("Formatted"), kFormattedKeywords),
        .Data = readKeyword<E_DataDirection>(element.FindAttribute("Data"), kDataKeywords),
    };
}

// Bytes that the text leaves out are 0, and all are when it has too many.
std::vector<std::uint8_t> readCommandId(std::string_view text, std::int32_t length) {
    if (length < 0 || length > kMaxCommandIdLength) {
        return {};
    }
    std::vector<std::uint8_t> id;
    for (const std::string& piece : split(text, ';')) {
        if (!piece.empty()) {
            id.push_back(static_cast<std::uint8_t>(StringToInt(piece)));
        }
    }
    if (std::cmp_greater(id.size(), length)) {
        id.clear();
    }
    id.resize(static_cast<std::size_t>(length));
    return id;
}

template <class... Kinds>
bool isAnyOf(const CExportable* object) {
    return (kindCast<Kinds>(object) || ...);
}

// What the two serializers share while they read one document.
struct RuleProgress {
    CExportableRef<CSicToQor3Data> root{};
    CExportableRef<CConvertCommand> current{};  // made by the last "Conversion" directly under a command
    std::int32_t commandIdLength = 0;           // the last "Number" of such an element
};

// Both elements are only ever read; they are written empty.
class CXMLSicSerializer : public CXMLElementSerializer {
public:
    CXMLSicSerializer(std::string_view elementName, const CTypeContext* record, std::shared_ptr<RuleProgress> progress)
        : CXMLElementSerializer(elementName, record), m_progress(std::move(progress)) {}

    ChildObjects WriteElement(IXMLWriterStream& /*writer*/, const CExportable& /*object*/) const final { return {}; }

protected:
    std::shared_ptr<RuleProgress> m_progress;
};

class CXMLSicToQor3ConverterSerializer final : public CXMLSicSerializer {
public:
    explicit CXMLSicToQor3ConverterSerializer(std::shared_ptr<RuleProgress> progress)
        : CXMLSicSerializer("SicToQor3Converter", CSicToQor3Data::GetStaticTypeContext(), std::move(progress)) {}

    CExportableRef<CExportable> CreateObject(const CXMLElement& /*element*/, CExportable* parent) override {
        auto rules = makeExportable<CSicToQor3Data>();
        if (parent == nullptr) {
            *m_progress = {.root = rules};
        }
        return rules;
    }

    // A command without a conversion of its own is paired with that of the command before it.
    bool AddChild(CExportable& parent, CExportable& child) override {
        auto* rules = kindCast<CSicToQor3Data>(&parent);
        auto* command = kindCast<CDataCommand>(&child);
        if (rules == nullptr || command == nullptr) {
            return false;
        }
        rules->AddDataCommand(command);
        // Below the root, the conversion may be that of a command around `rules`, which is about to own them.
        if (rules == m_progress->root.Get()) {
            rules->AddConvertCommand(m_progress->current);
        }
        return true;
    }
};

// The element always stands for its parent. A conversion holds its command, so it must never be offered to that
// command as a child: "Data" would take it, and the two would keep each other alive.
class CXMLConvertCommandSerializer final : public CXMLSicSerializer {
public:
    explicit CXMLConvertCommandSerializer(std::shared_ptr<RuleProgress> progress)
        : CXMLSicSerializer("Conversion", CConvertCommand::GetStaticTypeContext(), std::move(progress)) {}

    CExportableRef<CExportable> CreateObject(const CXMLElement& element, CExportable* parent) override {
        if (auto* command = kindCast<CDataCommand>(parent)) {
            StartConversion(element, command);
        } else if (m_progress->current) {
            AddField(element, parent, *m_progress->current);
        }
        return parent;
    }

    void SetText(std::string_view text, CExportable& object) override {
        CConvertCommand* conversion = m_progress->current.Get();
        if (!text.empty() && conversion != nullptr && conversion->GetDataCommand() == &object) {
            conversion->SetCommandId(readCommandId(text, m_progress->commandIdLength));
        }
    }

private:
    void StartConversion(const CXMLElement& element, CDataCommand* command) {
        m_progress->current = makeExportable<CConvertCommand>();
        m_progress->current->SetDataCommand(command);
        if (const auto number = element.FindAttribute("Number")) {
            m_progress->commandIdLength = TextToInt(*number);
        }
    }

    static void AddField(const CXMLElement& element, const CExportable* value, CConvertCommand& conversion) {
        if (isAnyOf<CParameterInt32, CParameterFloat, CParameterString>(value)) {
            conversion.AddParameterConversion(readField(element, *value));
        } else if (isAnyOf<CDataValueInt32, CDataValueFloat, CDataValueString, CDataValueFloatCollection,
                           CDataValueInt32Collection>(value)) {
            CConvertData field = readField(element, *value);
            field.FormatSpecifier =
                readKeyword<E_FormatSpecifier>(element.FindAttribute("FormatSpecifier"), kFormatSpecifierKeywords);
            conversion.AddDataConversion(std::move(field));
        }
    }
};

}  // namespace

void RegisterSicSerializers(CSerializerList& list) {
    const auto progress = std::make_shared<RuleProgress>();
    list.AddTail(CXMLSicToQor3ConverterSerializer(progress), CXMLConvertCommandSerializer(progress));
}

}  // namespace XML
