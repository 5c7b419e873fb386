#include <variant>

#include "data/instruments.h"
#include "runtime/object/config_section.h"
#include "xml/serializers/object_serializer.h"
#include "xml/serializers/serializers.h"

namespace XML {

using namespace Qor::Data;

namespace {

// A flag that is spelled as a number, of which only the low byte counts.
struct ByteFlag {
    template <std::same_as<bool> V>
    static std::optional<V> Read(std::string_view text) {
        return valueFromText<std::uint8_t>(text) != 0;
    }
    static std::optional<std::string> Write(bool flag) { return flag ? "1" : "0"; }
};

class CXMLInstrumentSerializer final : public CXMLObjectSerializer<CInstrument> {
public:
    CXMLInstrumentSerializer() : CXMLObjectSerializer("Instrument", kAttributes) {}

private:
    // These are more than the parser keeps of one element: the written list is for the host alone.
    static constexpr TAttribute<CInstrument> kAttributes[] = {
        {"Name", field<&CInstrument::GetName, kNotRead>},
        {"Identifier", field<&CInstrument::GetName, kNotRead>},
        {"SerialNumber", field<&CInstrument::GetSerialNumber, &CInstrument::SetSerialNumber>},
        {"InternalNumber", field<&CInstrument::GetInternalNumber, &CInstrument::SetInternalNumber>},
        {"LinkType", field<&CInstrument::GetLinkType, &CInstrument::SetLinkType>},
        {"FirmwareVersion", field<&CInstrument::GetFirmwareVersion, &CInstrument::SetFirmwareVersion>},
        {"FamilyType", field<&CInstrument::GetFamilyType, &CInstrument::SetFamilyType>},
        {"SubfamilyType", field<&CInstrument::GetSubfamilyType, &CInstrument::SetSubfamilyType>},
        {"CatalogNumber", field<&CInstrument::GetCatalogNumber, &CInstrument::SetCatalogNumber>},
        {"AppType", field<&CInstrument::GetAppType, &CInstrument::SetAppType>},
        {"IPAddress", field<&CInstrument::GetIPAddress, &CInstrument::SetIPAddress>},
        {"UseTLS", field<&CInstrument::GetUseTLS, &CInstrument::SetUseTLS, ByteFlag>},
        {"InstrumentName", field<&CInstrument::GetInstrumentName, &CInstrument::SetInstrumentName>},
    };

    CExportableRef<CInstrument> ProvideObject(const CXMLElement& element, CExportable*) const override {
        for (const std::string_view attribute : {"Identifier", "Name"}) {
            if (const auto identifier = element.FindAttribute(attribute)) {
                return makeExportable<CInstrument>(std::string(*identifier));
            }
        }
        return nullptr;
    }
};

class CXMLInstrumentsSerializer final : public CXMLObjectSerializer<CInstruments> {
public:
    CXMLInstrumentsSerializer() : CXMLObjectSerializer("Instruments") {}

private:
    bool AcceptChild(CInstruments& list, CExportable& child) const override {
        CInstrument* instrument = kindCast<CInstrument>(&child);
        if (instrument != nullptr) {
            list.Add(instrument);
        }
        return instrument != nullptr;
    }

    ChildObjects ListChildren(const CInstruments& list) const override { return asChildObjects(list.GetChildren()); }
};

using T_Info = CInstrumentInfoConfigSection::T_Info;

// A field of the instrument information, which travels as a named data value of the class `Value`.
template <class Value>
struct TInfoField {
    void Read(const CExportable& child, T_Info& info) const {
        const Value* value = kindCast<Value>(&child);
        if (value != nullptr && value->GetName() == name) {
            info.*member = value->GetValue();
        }
    }

    CExportableRef<const CExportable> Write(const T_Info& info) const {
        return makeExportable<Value>(std::string(name), info.*member, nullptr);
    }

    std::string_view name;
    typename Value::Payload T_Info::*member;
};

class CXMLInstrumentInfoConfigSectionSerializer final : public CXMLObjectSerializer<CInstrumentInfoConfigSection> {
public:
    CXMLInstrumentInfoConfigSectionSerializer() : CXMLObjectSerializer("Config_InstrumentInfo") {}

private:
    using Text = TInfoField<CDataValueString>;
    using Number = TInfoField<CDataValueInt32>;
    using Date = TInfoField<CDataValueDateTime>;

    static constexpr std::variant<Text, Number, Date> kFields[] = {
        Text{"SerialNumber", &T_Info::SerialNumber},
        Number{"InstrumentNumber", &T_Info::InstrumentNumber},
        Number{"CatalogNumber", &T_Info::CatalogNumber},
        Text{"InstrumentString", &T_Info::InstrumentString},
        Text{"ProductionString", &T_Info::ProductionString},
        Text{"ServiceString", &T_Info::ServiceString},
        Number{"Type", &T_Info::Type},
        Number{"Family", &T_Info::Family},
        Text{"MechOpticVersion", &T_Info::MechOpticVersion},
        Text{"BoardVersion", &T_Info::BoardVersion},
        Text{"VersionText", &T_Info::VersionText},
        Text{"UnitIdentCode", &T_Info::UnitIdentCode},
        Text{"BoardSerialNumber", &T_Info::BoardSerialNumber},
        Date{"CertificationDate", &T_Info::CertificationDate},
        Number{"DayToRecertification", &T_Info::DayToRecertification},
        Text{"SerialNumberStandard", &T_Info::SerialNumberStandard},
    };

    // A child whose name and kind fit no field is passed over.
    bool AcceptChild(CInstrumentInfoConfigSection& section, CExportable& child) const override {
        for (const auto& row : kFields) {
            std::visit([&](const auto& infoField) { infoField.Read(child, section.GetInfo()); }, row);
        }
        return true;
    }

    ChildObjects ListChildren(const CInstrumentInfoConfigSection& section) const override {
        ChildObjects values;
        for (const auto& row : kFields) {
            values.push_back(
                std::visit([&](const auto& infoField) { return infoField.Write(section.GetInfo()); }, row));
        }
        return values;
    }
};

}  // namespace

void RegisterInstrumentInfoSerializer(CSerializerList& list) {
    list.AddTail(CXMLInstrumentInfoConfigSectionSerializer());
}

void RegisterInstrumentListSerializers(CSerializerList& list) {
    list.AddTail(CXMLInstrumentSerializer(), CXMLInstrumentsSerializer());
}

}  // namespace XML
