#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "data/collections.h"
#include "data/errors.h"
#include "data/values.h"

// The arguments of a command. Where a parameter has limits, SetValueChecked() sets the value and then tests it:
// the result is null, or the error ParameterOutOfRange with name, value and limits. A refused value stays set.
// IsSet() tells whether a value was set after construction.

namespace Qor::Data {

class CParameterBool : public CDataValueBool {
public:
    QOR_DATA_VALUE(CDataValueBool)
    using CDataValueBool::CDataValueBool;

    bool SetValue(bool value) override;
    bool IsSet() const { return m_isSet; }

private:
    bool m_isSet = false;
};

// A number between two limits, both included.
template <class Kind>
class CNumericParameter : public Kind {
public:
    using Payload = typename Kind::Payload;
    using Kind::Kind;

    Payload GetMin() const { return m_min; }
    void SetMin(Payload min) { m_min = min; }
    Payload GetMax() const { return m_max; }
    void SetMax(Payload max) { m_max = max; }

    [[nodiscard]] CExportableRef<CError> SetValueChecked(Payload value);

private:
    Payload m_min = 0;
    Payload m_max = 0;
};

class CParameterInt32 : public CNumericParameter<CDataValueInt32> {
public:
    QOR_DATA_VALUE(CDataValueInt32)
    using CNumericParameter::CNumericParameter;
};

class CParameterFloat : public CNumericParameter<CDataValueFloat> {
public:
    QOR_DATA_VALUE(CDataValueFloat)
    using CNumericParameter::CNumericParameter;
};

// The limits count bytes and are compared as unsigned numbers, so a negative maximum admits every length.
class CParameterString : public CDataValueString {
public:
    QOR_DATA_VALUE(CDataValueString)
    using CDataValueString::CDataValueString;

    std::int32_t GetMinLength() const { return m_minLength; }
    void SetMinLength(std::int32_t length) { m_minLength = length; }
    std::int32_t GetMaxLength() const { return m_maxLength; }
    void SetMaxLength(std::int32_t length) { m_maxLength = length; }

    virtual void SetValue(std::string value);
    [[nodiscard]] CExportableRef<CError> SetValueChecked(std::string_view value);
    bool IsSet() const { return m_isSet; }

private:
    std::int32_t m_minLength = 0;
    std::int32_t m_maxLength = 0;
    bool m_isSet = false;
};

class CParameterEnum : public CDataValueEnum {
public:
    QOR_DATA_VALUE(CDataValueEnum)
    using CDataValueEnum::CDataValueEnum;

    virtual bool SetValue(std::string_view text);
    // Accepts a text that both the parameter's own registry and the current one list.
    [[nodiscard]] CExportableRef<CError> SetValueChecked(std::string_view text);
    bool IsSet() const { return m_isSet; }

private:
    bool m_isSet = false;
};

class CParameterDateTime : public CDataValueDateTime {
public:
    QOR_DATA_VALUE(CDataValueDateTime)
    using CDataValueDateTime::CDataValueDateTime;

    // The zone suffix of the text that the value was read from, such as "+01:00", or empty.
    const std::string& GetValueZone() const { return m_valueZone; }
    void SetValueZone(std::string zone) { m_valueZone = std::move(zone); }

private:
    std::string m_valueZone;
};

class CParameterGuid : public CDataValueGuid {
public:
    QOR_DATA_VALUE(CDataValueGuid)
    using CDataValueGuid::CDataValueGuid;
};

class CParameterCollection : public CDataValueCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)
    using CDataValueCollection::CDataValueCollection;
};

}  // namespace Qor::Data
