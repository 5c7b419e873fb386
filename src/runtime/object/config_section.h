#pragma once

#include <cstdint>
#include <string>

#include "runtime/object/exportable.h"
#include "runtime/text/date_time.h"
#include "runtime/text/error.h"

// One block of settings. An instrument keeps its sections in a store; the library has none, so here a
// section only travels inside documents.
class CConfigSection : public CExportable {
public:
    virtual E_Error Locate(std::uint32_t /*store*/, std::uint32_t& offset, std::uint32_t& size) const {
        offset = 0;
        size = 0;
        return E_Error::NotImplemented;
    }
    virtual E_Error Store(std::uint32_t /*store*/) { return E_Error::NotImplemented; }
    virtual bool IsStored() const { return false; }
};

// The identity and certification data of an instrument: the element "Config_InstrumentInfo".
class CInstrumentInfoConfigSection : public CConfigSection {
public:
    QOR_TYPE_RECORD(CExportable)

    // The fields are named as in the document.
    struct T_Info {
        std::string SerialNumber;
        std::int32_t InstrumentNumber = -1;
        std::int32_t CatalogNumber = -1;
        std::string InstrumentString;
        std::string ProductionString;
        std::string ServiceString;
        std::int32_t Type = -1;
        std::int32_t Family = -1;
        std::string MechOpticVersion;
        std::string BoardVersion;
        std::string VersionText;
        std::string UnitIdentCode;
        std::string BoardSerialNumber;
        CDateTime CertificationDate = CDateTime::FromSeconds(0);
        std::int32_t DayToRecertification = 365;
        std::string SerialNumberStandard;
    };

    T_Info& GetInfo() { return m_info; }
    const T_Info& GetInfo() const { return m_info; }
    E_Error SetInfo(const T_Info& info) {
        m_info = info;
        return E_Error::Ok;
    }

private:
    T_Info m_info;
};
