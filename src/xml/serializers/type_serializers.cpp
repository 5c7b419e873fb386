#include "data/types.h"
#include "xml/serializers/object_serializer.h"
#include "xml/serializers/serializers.h"

namespace XML {

using namespace Qor::Data;

namespace {

// Of two types of one name, and of two equal values of one type, the first stays.

class CXMLTypeCollectionSerializer final : public CXMLObjectSerializer<CTypes> {
public:
    CXMLTypeCollectionSerializer() : CXMLObjectSerializer("TypesCollection") {}

private:
    // From here on new enumeration values are checked against this document's types, in later documents too.
    CExportableRef<CTypes> ProvideObject(const CXMLElement&, CExportable*) const override {
        return CTypes::ReplaceInstance();
    }

    bool AcceptChild(CTypes& types, CExportable& child) const override {
        CType* type = kindCast<CType>(&child);
        if (type != nullptr) {
            types.AddTypeUnique(type);
        }
        return type != nullptr;
    }

    ChildObjects ListChildren(const CTypes& types) const override { return asChildObjects(types.GetTypes()); }
};

class CXMLTypeSerializer final : public CXMLObjectSerializer<CType> {
public:
    CXMLTypeSerializer() : CXMLObjectSerializer("Type", kAttributes) {}

private:
    static constexpr TAttribute<CType> kAttributes[] = {
        {"Name", field<&CType::GetName, kNotRead>, E_Presence::Required},
    };

    CExportableRef<CType> ProvideObject(const CXMLElement& element, CExportable*) const override {
        return makeExportable<CType>(attributeValue(element, "Name"));
    }

    bool AcceptChild(CType& type, CExportable& child) const override {
        CTypeValue* value = kindCast<CTypeValue>(&child);
        if (value != nullptr) {
            type.AddValueUnique(value);
        }
        return value != nullptr;
    }

    ChildObjects ListChildren(const CType& type) const override { return asChildObjects(type.GetValues()); }
};

class CXMLTypeValueSerializer final : public CXMLObjectSerializer<CTypeValue> {
public:
    CXMLTypeValueSerializer() : CXMLObjectSerializer("TypeValue", kAttributes) {}

private:
    static constexpr TAttribute<CTypeValue> kAttributes[] = {
        {"Value", field<&CTypeValue::GetValue, kNotRead>, E_Presence::Required},
    };

    CExportableRef<CTypeValue> ProvideObject(const CXMLElement& element, CExportable*) const override {
        return makeExportable<CTypeValue>(attributeValue(element, "Value"));
    }
};

}  // namespace

void RegisterTypeSerializers(CSerializerList& list) {
    list.AddTail(CXMLTypeCollectionSerializer(), CXMLTypeSerializer(), CXMLTypeValueSerializer());
}

}  // namespace XML
