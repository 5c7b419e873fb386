#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "data/enum.h"
#include "data/guid.h"
#include "data/value_base.h"
#include "runtime/text/date_time.h"

namespace Qor::Data {

// A value with one payload.
template <class T>
class CDataValue : public CDataValueBase {
public:
    using Payload = T;

    CDataValue() = default;
    explicit CDataValue(std::int32_t id) : CDataValueBase(id, nullptr) {}
    CDataValue(std::string name, const char* description) : CDataValueBase(std::move(name), description) {}
    CDataValue(std::string name, T value, const char* description)
        : CDataValue(kUnsetId, std::move(name), std::move(value), description) {}
    CDataValue(std::int32_t id, T value, const char* description = nullptr)
        : CDataValue(id, std::string(), std::move(value), description) {}
    CDataValue(std::int32_t id, std::string name, T value, const char* description)
        : CDataValueBase(id, std::move(name), description), m_value(std::move(value)) {}

    const T& GetValue() const { return m_value; }
    void SetValue(T value) { m_value = std::move(value); }

private:
    T m_value{};
};

class CDataValueBool : public CDataValue<bool> {
public:
    QOR_DATA_VALUE(CDataValueBase)
    using CDataValue::CDataValue;

    // Returns `value`.
    virtual bool SetValue(bool value) {
        CDataValue::SetValue(value);
        return value;
    }
};

class CDataValueInt32 : public CDataValue<std::int32_t> {
public:
    QOR_DATA_VALUE(CDataValueBase)
    using CDataValue::CDataValue;
};

class CDataValueFloat : public CDataValue<float> {
public:
    QOR_DATA_VALUE(CDataValueBase)
    using CDataValue::CDataValue;

    CDataValueFloat() = default;
    explicit CDataValueFloat(float value) : CDataValue(kUnsetId, value) {}
};

class CDataValueString : public CDataValue<std::string> {
public:
    QOR_DATA_VALUE(CDataValueBase)
    using CDataValue::CDataValue;
};

class CDataValueGuid : public CDataValue<CGuid> {
public:
    QOR_DATA_VALUE(CDataValueBase)
    using CDataValue::CDataValue;

    CDataValueGuid() = default;
    explicit CDataValueGuid(const CGuid& value) : CDataValue(kUnsetId, value) {}
    CDataValueGuid(std::string name, const CGuid& value) : CDataValue(std::move(name), value, nullptr) {}
};

class CDataValueDateTime : public CDataValue<CDateTime> {
public:
    QOR_DATA_VALUE(CDataValueBase)
    using CDataValue::CDataValue;

    CDataValueDateTime() = default;
    explicit CDataValueDateTime(CDateTime value) : CDataValue(kUnsetId, value) {}
    CDataValueDateTime(std::string name, CDateTime value) : CDataValue(std::move(name), value, nullptr) {}
};

// Bound to the registry of types that is current when it is made. Made without a text, it holds "invalid".
class CDataValueEnum : public CDataValueBase {
public:
    QOR_DATA_VALUE(CDataValueBase)

    CDataValueEnum() : CDataValueEnum(kUnsetId, std::string()) {}
    CDataValueEnum(std::string name, std::string typeName, const char* description)
        : CDataValueEnum(std::move(name), std::move(typeName), {}, description) {}
    CDataValueEnum(std::string name, std::string typeName, std::string_view text, const char* description)
        : CDataValueBase(std::move(name), description), m_value(CTypes::GetInstance(), std::move(typeName), text) {}
    CDataValueEnum(std::int32_t id, std::string typeName, std::string_view text = {}, bool skipCheck = false)
        : CDataValueBase(id, nullptr), m_value(CTypes::GetInstance(), std::move(typeName), text, skipCheck) {}

    const std::string& GetTypeName() const { return m_value.GetTypeName(); }
    const std::string& GetValue() const { return m_value.GetValue(); }
    // False, and the value becomes "invalid", when the type does not allow `text`.
    bool SetValue(std::string_view text) { return m_value.SetValue(text); }

private:
    CEnum m_value;
};

// How a measured value stands against its tolerance.
enum class E_ScaleState : std::int32_t { None, Ok, Warning, Failed };

// A measured value with its statistics.
class CScaleValue : public CDataValueFloat {
public:
    QOR_DATA_VALUE(CDataValueFloat)

    CScaleValue() = default;
    CScaleValue(std::string name, std::int32_t id, float value = 0, const char* description = nullptr)
        : CDataValueFloat(id, std::move(name), value, description) {}
    explicit CScaleValue(std::int32_t id, float value = 0, E_ScaleState state = E_ScaleState::None)
        : CDataValueFloat(id, value), m_state(state) {}
    CScaleValue(std::int32_t id, E_ScaleState state) : CScaleValue(id, 0, state) {}
    explicit CScaleValue(E_ScaleState state) : CScaleValue(kUnsetId, state) {}
    // A copy has no positions.
    CScaleValue(const CScaleValue& other)
        : CDataValueFloat(other),
          m_min(other.m_min),
          m_max(other.m_max),
          m_stDev(other.m_stDev),
          m_state(other.m_state) {}

    std::optional<float> GetMin() const { return m_min; }
    void SetMin(float min) { m_min = min; }
    std::optional<float> GetMax() const { return m_max; }
    void SetMax(float max) { m_max = max; }
    std::optional<float> GetStDev() const { return m_stDev; }
    void SetStDev(float stDev) { m_stDev = stDev; }
    E_ScaleState GetState() const { return m_state; }
    void SetState(E_ScaleState state) { m_state = state; }
    std::optional<std::int32_t> GetTransferPosition() const { return m_transferPosition; }
    void SetTransferPosition(std::int32_t position) { m_transferPosition = position; }
    std::optional<std::int32_t> GetDisplayPosition() const { return m_displayPosition; }
    void SetDisplayPosition(std::int32_t position) { m_displayPosition = position; }

private:
    std::optional<float> m_min;
    std::optional<float> m_max;
    std::optional<float> m_stDev;
    E_ScaleState m_state = E_ScaleState::None;
    std::optional<std::int32_t> m_transferPosition;
    std::optional<std::int32_t> m_displayPosition;
};

}  // namespace Qor::Data
