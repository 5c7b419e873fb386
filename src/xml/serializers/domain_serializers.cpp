#include "data/domain.h"
#include "data/tolerances.h"
#include "xml/serializers/serializers.h"
#include "xml/serializers/value_family.h"

namespace XML {

using namespace Qor::Data;

namespace {

// As `Form`, but an empty attribute counts as an absent one.
template <class Form>
struct UnlessBlank : Form {
    template <class V>
    static std::optional<V> Read(std::string_view text) {
        return text.empty() ? std::nullopt : Form::template Read<V>(text);
    }
};

using IfGiven = UnlessBlank<Plain>;
// Unlike a ValidGuid, a malformed one is stored, as the zero GUID.
using AnyGuid = UnlessBlank<UnlessEmpty>;

template <class T>
constexpr TAttribute<T> kTimestamp{"Timestamp", field<&T::GetTimestamp, &T::SetTimestamp, IfGiven>};
template <class T>
constexpr TAttribute<T> kChangeGuid{"ChangeGuid", field<&T::GetChangeGuid, &T::SetChangeGuid, AnyGuid>};
template <class T>
constexpr TAttribute<T> kVersion{"Version", field<&T::GetVersion, &T::SetVersion, IfGiven>};
template <class T>
constexpr TAttribute<T> kGuid{"Guid", field<&T::GetGuid, &T::SetGuid, ValidGuid>};
template <class T>
constexpr TAttribute<T> kEnabled{"Enabled", field<&T::GetEnabled, &T::SetEnabled, IfGiven>};

template <class T>
class CXMLStampedSerializer final : public CXMLContainerSerializer<T> {
public:
    explicit CXMLStampedSerializer(std::string_view elementName)
        : CXMLContainerSerializer<T>(elementName, kAttributes) {}

private:
    static constexpr TAttribute<T> kAttributes[] = {kTimestamp<T>, kGuid<T>};
};

template <class T>
class CXMLVersionedSerializer final : public CXMLContainerSerializer<T> {
public:
    explicit CXMLVersionedSerializer(std::string_view elementName)
        : CXMLContainerSerializer<T>(elementName, kAttributes) {}

private:
    static constexpr TAttribute<T> kAttributes[] = {kTimestamp<T>, kChangeGuid<T>, kVersion<T>, kGuid<T>};
};

using CXMCMeasureSeriesSerializer = CXMLStampedSerializer<CMeasureSeries>;
using CXMLStandardGroupSerializer = CXMLStampedSerializer<CStandardGroup>;
using CXMLProjectSerializer = CXMLVersionedSerializer<CProject>;
using CXMLOrganizerSerializer = CXMLVersionedSerializer<COrganizer>;
using CXMCMeasureSeriesGroupSerializer = CXMLContainerSerializer<CMeasureSeriesGroup>;
using CXMLOrganizerParameterSerializer = CXMLContainerSerializer<COrganizerParameter>;

class CXMLStandardSerializer final : public CXMLContainerSerializer<CStandard> {
public:
    CXMLStandardSerializer() : CXMLContainerSerializer("Standard", kAttributes) {}

private:
    static constexpr TAttribute<CStandard> kAttributes[] = {
        kTimestamp<CStandard>,
        kChangeGuid<CStandard>,
        kVersion<CStandard>,
        kGuid<CStandard>,
        {"MinorVersion", field<&CStandard::GetMinorVersion, &CStandard::SetMinorVersion, IfGiven>},
    };
};

class CXMLStandardGroupsSerializer final : public CXMLContainerSerializer<CStandardGroups> {
public:
    CXMLStandardGroupsSerializer() : CXMLContainerSerializer("StandardGroups", kAttributes) {}

private:
    static constexpr TAttribute<CStandardGroups> kAttributes[] = {kTimestamp<CStandardGroups>,
                                                                  kVersion<CStandardGroups>};

    // A document that states no version is not given the one of a new object.
    CExportableRef<CStandardGroups> ProvideObject(const CXMLElement&, CExportable*) const override {
        auto groups = makeExportable<CStandardGroups>();
        groups->SetVersion(std::nullopt);
        return groups;
    }
};

class CXMCScaleSettingsSerializer final : public CXMLContainerSerializer<CScaleSettings> {
public:
    CXMCScaleSettingsSerializer() : CXMLContainerSerializer("ScaleSettings", kAttributes) {}

private:
    static constexpr TAttribute<CScaleSettings> kAttributes[] = {kEnabled<CScaleSettings>};
};

class CXMLScaleToleranceGroupSerializer final : public CXMLContainerSerializer<CScaleToleranceGroup> {
public:
    CXMLScaleToleranceGroupSerializer() : CXMLContainerSerializer("ScaleToleranceGroup", kAttributes) {}

private:
    static constexpr TAttribute<CScaleToleranceGroup> kAttributes[] = {
        {"GroupId", field<&CScaleToleranceGroup::GetGroupId, &CScaleToleranceGroup::SetGroupId>},
    };
};

// Only true is read and written.
struct IfTrue : UnlessEmpty {
    template <std::same_as<bool> V>
    static std::optional<V> Read(std::string_view text) {
        return TextToBool(text) ? std::optional(true) : std::nullopt;
    }
};

class CXMLScaleToleranceSerializer final : public CXMLDataValueBaseSerializer<CScaleTolerance> {
public:
    CXMLScaleToleranceSerializer() : CXMLDataValueBaseSerializer("ScaleTolerance", kAttributes) {}

private:
    using T = CScaleTolerance;

    static constexpr TKeyword<E_ToleranceMode> kModes[] = {
        {"Relative", E_ToleranceMode::Relative},
        {"Absolute", E_ToleranceMode::Absolute},
        {"Percental", E_ToleranceMode::Percental},
    };
    static constexpr TAttribute<T> kAttributes[] = {
        {"MaxFailed", field<&T::GetMaxFailed, &T::SetMaxFailed, IfGiven>},
        {"MaxWarning", field<&T::GetMaxWarning, &T::SetMaxWarning, IfGiven>},
        {"Target", field<&T::GetTarget, &T::SetTarget, IfGiven>},
        {"MinWarning", field<&T::GetMinWarning, &T::SetMinWarning, IfGiven>},
        {"MinFailed", field<&T::GetMinFailed, &T::SetMinFailed, IfGiven>},
        {"Factor", field<&T::GetFactor, &T::SetFactor, IfGiven>},
        // The setter removes the lower limits read above, which an asymmetric tolerance must keep.
        {"IsSymmetric", field<&T::GetIsSymmetric, &T::SetIsSymmetric, IfTrue>},
        {"Mode", field<&T::GetMode, &T::SetMode, Keyword<kModes, E_ToleranceMode::Absolute>>},
    };
};

class CXMLDeviceFamilySettingsSerializer final : public CXMLContainerSerializer<CDeviceFamilySettings> {
public:
    CXMLDeviceFamilySettingsSerializer() : CXMLContainerSerializer("DeviceFamilySettings", kAttributes) {}

private:
    using T = CDeviceFamilySettings;

    static constexpr TAttribute<T> kAttributes[] = {
        kEnabled<T>,
        {"FamilyId", field<&T::GetFamilyId, &T::SetFamilyId, AnyGuid>},
        {"AdditionalFamilies", field<&T::GetAdditionalFamilies, &T::SetAdditionalFamilies, UnlessEmpty>},
    };
};

class CXMLCheckZoneSettingsSerializer final : public CXMLContainerSerializer<CCheckZoneSettings> {
public:
    CXMLCheckZoneSettingsSerializer() : CXMLContainerSerializer("CheckZoneSettings", kAttributes) {}

private:
    using T = CCheckZoneSettings;

    static constexpr TAttribute<T> kAttributes[] = {
        kGuid<T>,
        {"Position", field<&T::GetPosition, &T::SetPosition, IfGiven>},
        {"ToleranceGroupId", field<&T::GetToleranceGroupId, &T::SetToleranceGroupId, UnlessBlank<NotWritten>>},
        {"ToleranceGroupName", field<&T::GetToleranceGroupName, &T::SetToleranceGroupName, NotWritten>},
    };
};

// Writes the common attributes, but reads none.
class CXMLSignatureSerializer final : public CXMLDataValueBaseSerializer<CSignature> {
public:
    CXMLSignatureSerializer() : CXMLDataValueBaseSerializer("Signature") {}

private:
    void ReadAttributes(const CXMLElement&, CSignature&) const override {}
    void ReadText(std::string_view text, CSignature& signature) const override {
        signature.SetContent(std::string(text));
    }
    void WriteText(IXMLWriterStream& writer, const CSignature& signature) const override {
        writer.WriteText(signature.GetContent());
    }
};

}  // namespace

void RegisterMeasurementSerializers(CSerializerList& list) {
    list.AddTail(CXMLStandardSerializer(), CXMCScaleSettingsSerializer(), CXMLScaleToleranceGroupSerializer(),
                 CXMLScaleToleranceSerializer(), CXMLProjectSerializer("Project"),
                 CXMCMeasureSeriesGroupSerializer("MeasureSeriesGroup"), CXMCMeasureSeriesSerializer("MeasureSeries"),
                 CXMLStandardGroupSerializer("StandardGroup"),
                 CXMLDataValueCollectionSerializer<CStandardData>("StandardData"),
                 CXMLDataValueCollectionSerializer<CGroupData>("GroupData"), CXMLOrganizerSerializer("Organizer"),
                 CXMLDeviceFamilySettingsSerializer(), CXMLOrganizerParameterSerializer("OrganizerParameter"),
                 CXMLCheckZoneSettingsSerializer(), CXMLSignatureSerializer(), CXMLStandardGroupsSerializer());
}

}  // namespace XML
