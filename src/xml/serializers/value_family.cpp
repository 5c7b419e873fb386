#include "xml/serializers/value_family.h"

#include "data/commands.h"

namespace XML {

using namespace Qor::Data;

namespace {

// The marker of the unset id is neither read nor written. Other negative ids are.
struct ValueId {
    template <class V>
    static std::optional<V> Read(std::string_view text) {
        const V id = valueFromText<V>(text);
        return id != kUnsetId ? std::optional(id) : std::nullopt;
    }
    static std::optional<std::string> Write(std::int32_t id) {
        return id != kUnsetId ? Plain::Write(id) : std::nullopt;
    }
};

constexpr TAttribute<CDataValueBase> kBaseAttributes[] = {
    {"Name", field<&CDataValueBase::GetName, &CDataValueBase::SetName, UnlessEmpty>},
    {"Id", field<&CDataValueBase::GetId, &CDataValueBase::SetId, ValueId>},
    {"Description", field<&CDataValueBase::GetDescription, &CDataValueBase::SetDescription, UnlessEmpty>},
};

}  // namespace

void ReadBaseAttributes(const CXMLElement& element, CDataValueBase& value) {
    CAttributeTable(kBaseAttributes).Read(element, value);
}

void WriteBaseAttributes(IXMLWriterStream& writer, const CDataValueBase& value) {
    CAttributeTable(kBaseAttributes).Write(writer, value);
}

bool addValueChild(CDataValueContainer& parent, CExportable& child) {
    CDataValueBase* value = kindCast<CDataValueBase>(&child);
    if (value != nullptr) {
        parent.AddOnce(value);
    }
    return value != nullptr;
}

CExportable* findExistingValue(const CXMLElement& element, CExportable* parent) {
    if (const CDataCommand* command = kindCast<CDataCommand>(parent)) {
        return command->GetData();
    }
    const CDataValueCollection* siblings = kindCast<CDataValueCollection>(parent);
    if (siblings == nullptr) {
        return nullptr;
    }
    const std::optional<std::string_view> idText = element.FindAttribute("Id");
    const std::int32_t id = idText ? TextToInt(*idText) : kUnsetId;
    const std::optional<std::string_view> name = element.FindAttribute("Name");
    if (id != kUnsetId) {
        return name ? siblings->FindChildByNameAndId(*name, id) : siblings->FindChildById(id);
    }
    // An empty name alone identifies nothing: it would melt all unnamed siblings into one.
    return name && !name->empty() ? siblings->FindChildByName(*name) : nullptr;
}

}  // namespace XML
