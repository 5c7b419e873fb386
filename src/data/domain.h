#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "data/collections.h"
#include "data/guid.h"
#include "runtime/text/date_time.h"

// The measurement data and settings that instruments exchange. The library only carries them.

namespace Qor::Data {

// A collection that may say which record it is and when it was written.
class CStampedCollection : public CDataValueCollection {
public:
    CStampedCollection() = default;
    explicit CStampedCollection(std::string name) : CDataValueCollection(std::move(name), nullptr) {}
    explicit CStampedCollection(const CGuid& guid, std::string name = {})
        : CDataValueCollection(std::move(name), nullptr), m_guid(guid) {}
    CStampedCollection(std::string name, const CGuid& guid) : CStampedCollection(guid, std::move(name)) {}

    std::optional<CDateTime> GetTimestamp() const { return m_timestamp; }
    void SetTimestamp(CDateTime timestamp) { m_timestamp = timestamp; }
    std::optional<CGuid> GetGuid() const { return m_guid; }
    void SetGuid(const CGuid& guid) { m_guid = guid; }

private:
    std::optional<CDateTime> m_timestamp;
    std::optional<CGuid> m_guid;
};

// A stamped collection that may also say which revision it is.
class CVersionedCollection : public CStampedCollection {
public:
    using CStampedCollection::CStampedCollection;

    std::optional<CGuid> GetChangeGuid() const { return m_changeGuid; }
    void SetChangeGuid(const CGuid& guid) { m_changeGuid = guid; }
    std::optional<std::int32_t> GetVersion() const { return m_version; }
    void SetVersion(std::int32_t version) { m_version = version; }

protected:
    // Whether the first child with the id kStringChildId is a text.
    bool HasStringChild() const { return kindCast<CDataValueString>(FindChildById(kStringChildId)) != nullptr; }

private:
    static constexpr std::int32_t kStringChildId = 10020;

    std::optional<CGuid> m_changeGuid;
    std::optional<std::int32_t> m_version;
};

// Samples at equal steps: the first lies at the start value, and the resolution is the step.
class CSpectrum : public CDataValueFloatCollection {
public:
    QOR_DATA_VALUE(CDataValueFloatCollection)

    explicit CSpectrum(std::int32_t id = kUnsetId) : CDataValueFloatCollection(id, nullptr) {}

    std::int32_t GetResolution() const { return m_resolution; }
    void SetResolution(std::int32_t resolution) { m_resolution = resolution; }
    std::int32_t GetStartValue() const { return m_startValue; }
    void SetStartValue(std::int32_t value) { m_startValue = value; }

private:
    std::int32_t m_resolution = 10;
    std::int32_t m_startValue = 380;
};

// One measurement, with its spectra and scale values.
class CMeasureValue : public CDataValueCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)

    CDateTime GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(CDateTime timeStamp) { m_timeStamp = timeStamp; }
    const std::string& GetCatalogNumber() const { return m_catalogNumber; }
    void SetCatalogNumber(std::string number) { m_catalogNumber = std::move(number); }
    const std::string& GetSerialNumber() const { return m_serialNumber; }
    void SetSerialNumber(std::string number) { m_serialNumber = std::move(number); }
    std::optional<CGuid> GetGuid() const { return m_guid; }
    void SetGuid(const CGuid& guid) { m_guid = guid; }

    // Changes the scale value of that id, or adds one.
    void SetScaleValue(std::int32_t id, float value);

private:
    CDateTime m_timeStamp;
    std::string m_catalogNumber;
    std::string m_serialNumber;
    std::optional<CGuid> m_guid;
};

class CMeasureSeries : public CStampedCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)
    using CStampedCollection::CStampedCollection;
};

// A reference measurement.
class CStandard : public CVersionedCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)
    using CVersionedCollection::CVersionedCollection;
    using CVersionedCollection::HasStringChild;

    std::optional<std::int32_t> GetMinorVersion() const { return m_minorVersion; }
    void SetMinorVersion(std::int32_t version) { m_minorVersion = version; }

private:
    std::optional<std::int32_t> m_minorVersion;
};

class CStandardData : public CDataValueCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)
};

class CGroupData : public CDataValueCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)
};

class CStandardGroup : public CStampedCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)

    // The first standard in the first CGroupData, or null.
    CStandard* GetStandard() const;
    std::optional<CGuid> GetStandardGuid() const;
};

class CStandardGroups : public CDataValueCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)

    std::optional<CDateTime> GetTimestamp() const { return m_timestamp; }
    void SetTimestamp(CDateTime timestamp) { m_timestamp = timestamp; }
    std::optional<std::int32_t> GetVersion() const { return m_version; }
    void SetVersion(std::optional<std::int32_t> version) { m_version = version; }

private:
    std::optional<CDateTime> m_timestamp;
    std::optional<std::int32_t> m_version = 2;
};

class CMeasureSeriesGroup : public CDataValueCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)

    CExportableRef<CStandard> GetStandard() const { return FindChildOfKind<CStandard>(); }
    void AddChild(CExportableRef<CDataValueBase> child) { Add(std::move(child)); }
};

class CProject : public CVersionedCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)
    using CVersionedCollection::CVersionedCollection;
};

class COrganizer : public CVersionedCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)
    using CVersionedCollection::CVersionedCollection;
    using CVersionedCollection::HasStringChild;
};

// Its clone is a plain collection.
class COrganizerParameter : public CDataValueCollection {
public:
    QOR_TYPE_RECORD(CDataValueCollection)
};

// Its clone is a plain collection.
class CCheckZoneSettings : public CDataValueCollection {
public:
    QOR_TYPE_RECORD(CDataValueCollection)

    std::optional<CGuid> GetGuid() const { return m_guid; }
    void SetGuid(const CGuid& guid) { m_guid = guid; }
    std::optional<std::int32_t> GetPosition() const { return m_position; }
    void SetPosition(std::int32_t position) { m_position = position; }
    std::optional<CGuid> GetToleranceGroupId() const { return m_toleranceGroupId; }
    void SetToleranceGroupId(const CGuid& id) { m_toleranceGroupId = id; }
    const std::string& GetToleranceGroupName() const { return m_toleranceGroupName; }
    void SetToleranceGroupName(std::string name) { m_toleranceGroupName = std::move(name); }

private:
    std::optional<CGuid> m_guid;
    std::optional<std::int32_t> m_position;
    std::optional<CGuid> m_toleranceGroupId;
    std::string m_toleranceGroupName;
};

// Its clone is a plain collection.
class CDeviceFamilySettings : public CDataValueCollection {
public:
    QOR_TYPE_RECORD(CDataValueCollection)

    std::optional<bool> GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    std::optional<CGuid> GetFamilyId() const { return m_familyId; }
    void SetFamilyId(const CGuid& id) { m_familyId = id; }
    const std::string& GetAdditionalFamilies() const { return m_additionalFamilies; }
    void SetAdditionalFamilies(std::string families) { m_additionalFamilies = std::move(families); }

private:
    std::optional<bool> m_enabled;
    std::optional<CGuid> m_familyId;
    std::string m_additionalFamilies;
};

class CTimezone : public CDataValue<std::string> {
public:
    QOR_DATA_VALUE(CDataValueBase)
};

class CSignature : public CDataValueBase {
public:
    QOR_DATA_VALUE(CDataValueBase)

    const std::string& GetContent() const { return m_content; }
    // The first content that is not empty stays.
    void SetContent(std::string content);

private:
    std::string m_content;
};

}  // namespace Qor::Data
