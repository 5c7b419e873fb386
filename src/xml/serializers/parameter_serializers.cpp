#include "data/commands.h"
#include "xml/serializers/serializers.h"
#include "xml/serializers/value_family.h"

namespace XML {

using namespace Qor::Data;

namespace {

// An element that names a parameter of its kind in the parent changes only that parameter's value, within
// the limits it already has. Any other makes a new parameter, whose value is not checked against its limits.
template <class T>
class CXMLParameterBaseSerializer : public CXMLObjectSerializer<T> {
public:
    using CXMLObjectSerializer<T>::CXMLObjectSerializer;

    CExportableRef<CExportable> CreateObject(const CXMLElement& element, CExportable* parent) final {
        const CDataValueCollection* siblings = kindCast<CDataValueCollection>(parent);
        T* existing =
            siblings != nullptr ? kindCast<T>(siblings->FindChildByName(attributeValue(element, "Name"))) : nullptr;
        if (existing == nullptr || !this->GetAttributes().HasRequired(element)) {
            return CXMLObjectSerializer<T>::CreateObject(element, parent);
        }
        if (CExportableRef<CError> refusal = Change(element, *existing)) {
            return refusal;
        }
        return existing;
    }

protected:
    using Value = std::remove_cvref_t<decltype(std::declval<T>().GetValue())>;

    // Name and value go through the constructor, so that a new parameter does not count as set.
    static constexpr TAttribute<T> kName = {"Name", field<&T::GetName, kNotRead>, E_Presence::Required};
    static constexpr TAttribute<T> kValue = {"Value", field<&T::GetValue, kNotRead>, E_Presence::Required};
    static constexpr TAttribute<T> kDescription = {"Description",
                                                   field<&T::GetDescription, &T::SetDescription, UnlessEmpty>};

    CExportableRef<T> ProvideObject(const CXMLElement& element, CExportable*) const override {
        if constexpr (std::derived_from<T, CDataValueEnum>) {
            return makeExportable<T>(attributeValue(element, "Name"), attributeValue(element, "Enum"),
                                     attributeValue(element, "Value"), nullptr);
        } else {
            return makeExportable<T>(attributeValue(element, "Name"), attributeValue<Value>(element, "Value"), nullptr);
        }
    }

    // Null when the value is accepted.
    virtual CExportableRef<CError> Change(const CXMLElement& element, T& parameter) const {
        const Value value = attributeValue<Value>(element, "Value");
        if constexpr (requires { parameter.SetValueChecked(value); }) {
            return parameter.SetValueChecked(value);
        } else {
            parameter.SetValue(value);
            return nullptr;
        }
    }
};

template <class T>
class CXMLNumericParameterSerializer final : public CXMLParameterBaseSerializer<T> {
public:
    explicit CXMLNumericParameterSerializer(std::string_view elementName) : Base(elementName, kAttributes) {}

private:
    using Base = CXMLParameterBaseSerializer<T>;

    static constexpr TAttribute<T> kAttributes[] = {
        Base::kName,
        Base::kValue,
        {"Min", field<&T::GetMin, &T::SetMin>},
        {"Max", field<&T::GetMax, &T::SetMax>},
        Base::kDescription,
    };
};

using CXMLParameterInt32Serializer = CXMLNumericParameterSerializer<CParameterInt32>;
using CXMLParameterFloatSerializer = CXMLNumericParameterSerializer<CParameterFloat>;

class CXMLParameterStringSerializer final : public CXMLParameterBaseSerializer<CParameterString> {
public:
    CXMLParameterStringSerializer() : CXMLParameterBaseSerializer("ParameterString", kAttributes) {}

private:
    static constexpr TAttribute<CParameterString> kAttributes[] = {
        kName,
        kValue,
        {"MinLength", field<&CParameterString::GetMinLength, &CParameterString::SetMinLength>},
        {"MaxLength", field<&CParameterString::GetMaxLength, &CParameterString::SetMaxLength>},
        kDescription,
    };
};

class CXMLParameterEnumSerializer final : public CXMLParameterBaseSerializer<CParameterEnum> {
public:
    CXMLParameterEnumSerializer() : CXMLParameterBaseSerializer("ParameterEnum", kAttributes) {}

private:
    static constexpr TAttribute<CParameterEnum> kAttributes[] = {
        {"Name", field<&CParameterEnum::GetName, kNotRead>},
        {"Enum", field<&CParameterEnum::GetTypeName, kNotRead>},
        {"Value", field<&CParameterEnum::GetValue, kNotRead>},
        kDescription,
    };
};

class CXMLParameterBoolSerializer final : public CXMLParameterBaseSerializer<CParameterBool> {
public:
    CXMLParameterBoolSerializer() : CXMLParameterBaseSerializer("ParameterBool", kAttributes) {}

private:
    static constexpr TAttribute<CParameterBool> kAttributes[] = {kName, kValue, kDescription};
};

class CXMLParameterGuidSerializer final : public CXMLParameterBaseSerializer<CParameterGuid> {
public:
    CXMLParameterGuidSerializer() : CXMLParameterBaseSerializer("ParameterGuid", kAttributes) {}

private:
    static constexpr TAttribute<CParameterGuid> kAttributes[] = {
        kName,
        {"Value", field<&CParameterGuid::GetValue, kNotRead>},
        kDescription,
    };
};

class CXMLParameterDateTimeSerializer final : public CXMLParameterBaseSerializer<CParameterDateTime> {
public:
    CXMLParameterDateTimeSerializer() : CXMLParameterBaseSerializer("ParameterDateTime", kAttributes) {}

private:
    static constexpr TAttribute<CParameterDateTime> kAttributes[] = {kName, kValue, kDescription};

    static void ReadZone(const CXMLElement& element, CParameterDateTime& parameter) {
        parameter.SetValueZone(CDateTime::IsoZonePart(attributeValue(element, "Value")));
    }

    void ReadAttributes(const CXMLElement& element, CParameterDateTime& parameter) const override {
        CXMLParameterBaseSerializer::ReadAttributes(element, parameter);
        ReadZone(element, parameter);
    }

    CExportableRef<CError> Change(const CXMLElement& element, CParameterDateTime& parameter) const override {
        ReadZone(element, parameter);
        return CXMLParameterBaseSerializer::Change(element, parameter);
    }
};

// The list has no attributes, not even those of a data value.
class CXMLParameterCollectionSerializer final : public CXMLObjectSerializer<CParameterCollection> {
public:
    CXMLParameterCollectionSerializer() : CXMLObjectSerializer("Parameters") {}

private:
    CExportableRef<CParameterCollection> ProvideObject(const CXMLElement&, CExportable* parent) const override {
        const CDataCommand* command = kindCast<CDataCommand>(parent);
        if (command != nullptr && command->GetParameters() != nullptr) {
            return command->GetParameters();
        }
        return makeExportable<CParameterCollection>();
    }

    bool AcceptChild(CParameterCollection& parameters, CExportable& child) const override {
        return addValueChild(parameters, child);
    }

    ChildObjects ListChildren(const CParameterCollection& parameters) const override {
        return asChildObjects(parameters.GetChildren());
    }
};

}  // namespace

void RegisterParameterSerializers(CSerializerList& list) {
    list.AddTail(CXMLParameterStringSerializer(), CXMLParameterInt32Serializer("ParameterInt32"),
                 CXMLParameterFloatSerializer("ParameterFloat"), CXMLParameterEnumSerializer(),
                 CXMLParameterBoolSerializer(), CXMLParameterCollectionSerializer(), CXMLParameterDateTimeSerializer(),
                 CXMLParameterGuidSerializer());
}

}  // namespace XML
