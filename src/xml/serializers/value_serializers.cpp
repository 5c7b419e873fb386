#include "data/domain.h"
#include "xml/serializers/serializers.h"
#include "xml/serializers/value_family.h"

namespace XML {

using namespace Qor::Data;

namespace {

// A value whose only own attribute is its payload.
template <class T, E_Presence kPresence = E_Presence::Required>
class CXMLDataValueSerializer : public CXMLDataValueBaseSerializer<T> {
public:
    explicit CXMLDataValueSerializer(std::string_view elementName)
        : CXMLDataValueBaseSerializer<T>(elementName, kAttributes) {}

private:
    static constexpr TAttribute<T> kAttributes[] = {{"Value", field<&T::GetValue, &T::SetValue>, kPresence}};
};

using CXMLDataValueGuidSerializer = CXMLDataValueSerializer<CDataValueGuid, E_Presence::EmptyIfAbsent>;
using CXMLDataValueDateTimeSerializer = CXMLDataValueSerializer<CDataValueDateTime, E_Presence::EmptyIfAbsent>;

// A text that is read from "Value" or, when that leaves it empty, from the element's text. `Form` decides
// which texts are written as "Value"; the others are written as the element's text.
template <class T, class Form>
class CXMLTextValueSerializer final : public CXMLDataValueBaseSerializer<T> {
public:
    explicit CXMLTextValueSerializer(std::string_view elementName)
        : CXMLDataValueBaseSerializer<T>(elementName, kAttributes) {}

private:
    static constexpr TAttribute<T> kAttributes[] = {{"Value", field<&T::GetValue, &T::SetValue, Form>}};

    void ReadText(std::string_view text, T& value) const override {
        if (value.GetValue().empty()) {
            value.SetValue(std::string(text));
        }
    }

    void WriteText(IXMLWriterStream& writer, const T& value) const override {
        if (!Form::Write(value.GetValue())) {
            writer.WriteText(value.GetValue());
        }
    }
};

struct IfShort : Plain {
    static constexpr std::size_t kMaxLength = 40;

    static std::optional<std::string> Write(const std::string& text) {
        return text.size() <= kMaxLength ? std::optional(text) : std::nullopt;
    }
};

using CXMLDataValueStringSerializer = CXMLTextValueSerializer<CDataValueString, IfShort>;
using CXMLTimezoneSerializer = CXMLTextValueSerializer<CTimezone, NotWritten>;

class CXMLDataValueEnumSerializer final : public CXMLDataValueBaseSerializer<CDataValueEnum> {
public:
    CXMLDataValueEnumSerializer() : CXMLDataValueBaseSerializer("Enum", kAttributes) {}

private:
    static constexpr TAttribute<CDataValueEnum> kAttributes[] = {
        {"Value", field<&CDataValueEnum::GetValue, kNotRead>},
        {"Enum", field<&CDataValueEnum::GetTypeName, kNotRead>},
    };

    // Unlike a parameter, data is carried even when its type is not known here.
    CExportableRef<CDataValueEnum> ProvideObject(const CXMLElement& element, CExportable*) const override {
        return makeExportable<CDataValueEnum>(kUnsetId, attributeValue(element, "Enum"),
                                              attributeValue(element, "Value"), /*skipCheck=*/true);
    }
};

class CXMLScaleValueSerializer final : public CXMLDataValueBaseSerializer<CScaleValue> {
public:
    CXMLScaleValueSerializer() : CXMLDataValueBaseSerializer("ScaleValue", kAttributes) {}

private:
    static constexpr TKeyword<E_ScaleState> kStates[] = {
        {"Ok", E_ScaleState::Ok},
        {"Warning", E_ScaleState::Warning},
        {"Failed", E_ScaleState::Failed},
    };
    static constexpr TAttribute<CScaleValue> kAttributes[] = {
        {"Value", field<&CScaleValue::GetValue, &CScaleValue::SetValue>, E_Presence::Required},
        {"Min", field<&CScaleValue::GetMin, &CScaleValue::SetMin>},
        {"Max", field<&CScaleValue::GetMax, &CScaleValue::SetMax>},
        {"StDev", field<&CScaleValue::GetStDev, &CScaleValue::SetStDev>},
        {"State", field<&CScaleValue::GetState, &CScaleValue::SetState, Keyword<kStates, E_ScaleState::None>>},
        {"TransferPosition", field<&CScaleValue::GetTransferPosition, &CScaleValue::SetTransferPosition>},
        {"DisplayPosition", field<&CScaleValue::GetDisplayPosition, &CScaleValue::SetDisplayPosition>},
    };
};

class CXMLSpectrumSerializer final : public CXMLDataValueCollectionSerializer<CSpectrum> {
public:
    CXMLSpectrumSerializer() : CXMLDataValueCollectionSerializer("Spectrum", kAttributes) {}

private:
    static constexpr TAttribute<CSpectrum> kAttributes[] = {
        {"StartValue", field<&CSpectrum::GetStartValue, &CSpectrum::SetStartValue>},
        {"Resolution", field<&CSpectrum::GetResolution, &CSpectrum::SetResolution>},
    };
};

// The default date-time stands for a time stamp that was never set.
struct IfStamped : Plain {
    static std::optional<std::string> Write(CDateTime stamp) {
        return stamp > CDateTime() ? Plain::Write(stamp) : std::nullopt;
    }
};

class CXMLMeasureValueSerializer final : public CXMLDataValueCollectionSerializer<CMeasureValue> {
public:
    CXMLMeasureValueSerializer() : CXMLDataValueCollectionSerializer("MeasureValue", kAttributes) {}

private:
    static constexpr TAttribute<CMeasureValue> kAttributes[] = {
        {"CatalogNumber", field<&CMeasureValue::GetCatalogNumber, &CMeasureValue::SetCatalogNumber, UnlessEmpty>},
        {"SerialNumber", field<&CMeasureValue::GetSerialNumber, &CMeasureValue::SetSerialNumber, UnlessEmpty>},
        {"TimeStamp", field<&CMeasureValue::GetTimeStamp, &CMeasureValue::SetTimeStamp, IfStamped>},
        {"Guid", field<&CMeasureValue::GetGuid, &CMeasureValue::SetGuid, ValidGuid>},
    };
};

}  // namespace

void RegisterValueSerializers(CSerializerList& list) {
    list.AddTail(CXMLDataValueSerializer<CDataValueFloat>("Float"), CXMLDataValueSerializer<CDataValueInt32>("Int32"),
                 CXMLDataValueSerializer<CDataValueBool>("Bool"), CXMLDataValueGuidSerializer("Guid"),
                 CXMLDataValueStringSerializer("String"), CXMLScaleValueSerializer(), CXMLDataValueEnumSerializer(),
                 CXMLDataValueDateTimeSerializer("DateTime"),
                 CXMLDataValueCollectionSerializer<CDataValueCollection>("DataValueCollection"),
                 CXMLDataValueCollectionSerializer<CDataValueFloatCollection>("FloatCollection"),
                 CXMLDataValueCollectionSerializer<CDataValueInt32Collection>("Int32Collection"),
                 CXMLSpectrumSerializer(), CXMLMeasureValueSerializer(), CXMLTimezoneSerializer("Timezone"));
}

}  // namespace XML
