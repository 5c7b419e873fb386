#include "xml/serializers/unknown_element.h"

#include <algorithm>

#include "xml/serializers/serializers.h"
#include "xml/serializers/value_family.h"

namespace XML {

using Qor::Data::CUnknownElement;

namespace {

class CXMLUnknownElementSerializer final : public CXMLContainerSerializer<CUnknownElement> {
public:
    CXMLUnknownElementSerializer() : CXMLContainerSerializer("Unknown") {}

    bool IsElement(std::string_view name) const override {
        return std::ranges::find(kToleratedNames, name) != std::end(kToleratedNames);
    }

    using CXMLElementSerializer::GetElementName;
    std::string_view GetElementName(const CExportable& object) const override {
        return static_cast<const CUnknownElement&>(object).GetElement().GetName();
    }

private:
    // Any other name without a serializer still fails its document.
    static constexpr std::string_view kToleratedNames[] = {
        "AppearanceFileInformation", "DeviceSettings", "Rect", "SourceGuids", "TagValue",
        "ValueToleranceGroup",       "ValueSettings",
    };

    CExportableRef<CUnknownElement> ProvideObject(const CXMLElement& element, CExportable*) const override {
        return makeExportable<CUnknownElement>(element);
    }

    void WriteAttributes(IXMLWriterStream& writer, const CUnknownElement& unknown) const override {
        for (const CXMLElement::TItem& attribute : unknown.GetElement().GetAttributes()) {
            writer.WriteAttribute(attribute.GetName(), attribute.GetValue());
        }
    }

    void WriteText(IXMLWriterStream& writer, const CUnknownElement& unknown) const override {
        if (const std::string_view text = unknown.GetElement().GetText(); !text.empty()) {
            writer.WriteText(text);
        }
    }
};

}  // namespace

void RegisterUnknownElementSerializer(CSerializerList& list) {
    list.AddTail(CXMLUnknownElementSerializer());
}

}  // namespace XML
