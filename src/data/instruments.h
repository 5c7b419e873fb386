#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "data/collections.h"

// One entry of the instrument list. Its name is the primary identifier of its connection.
class CInstrument : public Qor::Data::CDataValueBase {
public:
    QOR_DATA_VALUE(Qor::Data::CDataValueBase)

    // Name those that are known, as in CInstrument("USB1", {.serialNumber = "1234", .linkType = "3"}).
    struct T_Fields {
        std::string serialNumber = "FFFFFFFF";
        std::string internalNumber = "P00000000";
        std::string linkType = "0";  // the number of an E_LinkType
        std::string firmwareVersion = "0.0.0.0";
        std::int32_t familyType = 0;
        std::int32_t subfamilyType = 0;
        std::int32_t catalogNumber = 0;
        std::int32_t appType = -1;
        std::string ipAddress{};
        bool useTls = false;
        std::string instrumentName{};
    };

    explicit CInstrument(std::string identifier) : CDataValueBase(std::move(identifier), nullptr) {}
    CInstrument(std::string identifier, T_Fields fields)
        : CDataValueBase(std::move(identifier), nullptr), m_fields(std::move(fields)) {}

    const std::string& GetSerialNumber() const { return m_fields.serialNumber; }
    void SetSerialNumber(std::string number) { m_fields.serialNumber = std::move(number); }
    const std::string& GetInternalNumber() const { return m_fields.internalNumber; }
    void SetInternalNumber(std::string number) { m_fields.internalNumber = std::move(number); }
    const std::string& GetLinkType() const { return m_fields.linkType; }
    void SetLinkType(std::string type) { m_fields.linkType = std::move(type); }
    const std::string& GetFirmwareVersion() const { return m_fields.firmwareVersion; }
    void SetFirmwareVersion(std::string version) { m_fields.firmwareVersion = std::move(version); }
    std::int32_t GetFamilyType() const { return m_fields.familyType; }
    void SetFamilyType(std::int32_t type) { m_fields.familyType = type; }
    std::int32_t GetSubfamilyType() const { return m_fields.subfamilyType; }
    void SetSubfamilyType(std::int32_t type) { m_fields.subfamilyType = type; }
    std::int32_t GetCatalogNumber() const { return m_fields.catalogNumber; }
    void SetCatalogNumber(std::int32_t number) { m_fields.catalogNumber = number; }
    std::int32_t GetAppType() const { return m_fields.appType; }
    void SetAppType(std::int32_t type) { m_fields.appType = type; }
    const std::string& GetIPAddress() const { return m_fields.ipAddress; }
    void SetIPAddress(std::string address) { m_fields.ipAddress = std::move(address); }
    bool GetUseTLS() const { return m_fields.useTls; }
    void SetUseTLS(bool useTls) { m_fields.useTls = useTls; }
    const std::string& GetInstrumentName() const { return m_fields.instrumentName; }
    void SetInstrumentName(std::string name) { m_fields.instrumentName = std::move(name); }

private:
    T_Fields m_fields;
};

class CInstruments : public Qor::Data::CDataValueCollectionBase<CInstrument> {
public:
    QOR_DATA_VALUE(Qor::Data::CDataValueBase)
};
