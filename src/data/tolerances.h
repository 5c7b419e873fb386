#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "data/collections.h"
#include "data/guid.h"

namespace Qor::Data {

// What a stored limit means: a distance from the target, the limit itself, or a factor on the target.
enum class E_ToleranceMode : std::int32_t { Relative, Absolute, Percental };

// The limits by which a measured value is judged. Setting a limit to nullopt removes it.
class CScaleTolerance : public CDataValueBase {
public:
    QOR_DATA_VALUE(CDataValueBase)

    using Limit = std::optional<float>;

    CScaleTolerance() = default;
    explicit CScaleTolerance(std::string name) : CDataValueBase(std::move(name), nullptr) {}
    explicit CScaleTolerance(std::int32_t id, E_ToleranceMode mode = E_ToleranceMode::Absolute)
        : CDataValueBase(id, nullptr), m_mode(mode) {}
    explicit CScaleTolerance(E_ToleranceMode mode) : m_mode(mode) {}

    Limit GetMaxFailed() const { return m_maxFailed; }
    void SetMaxFailed(Limit limit) { m_maxFailed = limit; }
    Limit GetMaxWarning() const { return m_maxWarning; }
    void SetMaxWarning(Limit limit) { m_maxWarning = limit; }
    Limit GetMinWarning() const { return m_minWarning; }
    void SetMinWarning(Limit limit) { m_minWarning = limit; }
    Limit GetMinFailed() const { return m_minFailed; }
    void SetMinFailed(Limit limit) { m_minFailed = limit; }
    std::optional<float> GetTarget() const { return m_target; }
    void SetTarget(std::optional<float> target) { m_target = target; }
    // The factor is only carried; no check uses it.
    std::optional<float> GetFactor() const { return m_factor; }
    void SetFactor(std::optional<float> factor) { m_factor = factor; }
    E_ToleranceMode GetMode() const { return m_mode; }
    void SetMode(E_ToleranceMode mode) { m_mode = mode; }

    // Unless it is absolute, a symmetric tolerance mirrors its upper limits at the target.
    bool GetIsSymmetric() const { return m_isSymmetric; }
    // Removes both lower limits, whichever value is given.
    void SetIsSymmetric(bool isSymmetric);

    // The limits as absolute values, around `target` when one is given, else around the stored target.
    Limit GetEffectiveMaxFailed(std::optional<float> target = {}) const { return Upper(m_maxFailed, target); }
    Limit GetEffectiveMaxWarning(std::optional<float> target = {}) const { return Upper(m_maxWarning, target); }
    Limit GetEffectiveMinWarning(std::optional<float> target = {}) const {
        return Lower(m_minWarning, m_maxWarning, target);
    }
    Limit GetEffectiveMinFailed(std::optional<float> target = {}) const {
        return Lower(m_minFailed, m_maxFailed, target);
    }

    // None when there is no effective limit. A value that equals a limit passes it, and so does NaN.
    E_ScaleState Check(float value) const;
    E_ScaleState Check(const CDataValueFloat& value) const { return Check(value.GetValue()); }

private:
    Limit Upper(Limit stored, std::optional<float> target) const;
    Limit Lower(Limit stored, Limit storedUpper, std::optional<float> target) const;

    Limit m_maxFailed;
    Limit m_maxWarning;
    Limit m_minWarning;
    Limit m_minFailed;
    std::optional<float> m_target;
    std::optional<float> m_factor;
    E_ToleranceMode m_mode = E_ToleranceMode::Absolute;
    bool m_isSymmetric = false;
};

class CToleranceGroup : public CExportable {
public:
    QOR_TYPE_RECORD(CExportable)

    // The built-in groups, made on first use by any thread.
    static const CToleranceGroup& GetHorizontal();
    static const CToleranceGroup& GetNone();
    static const CToleranceGroup& GetVertical();

    CToleranceGroup(const CGuid& id, std::string name) : m_id(id), m_name(std::move(name)) {}

    const CGuid& GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }

private:
    CGuid m_id;
    std::string m_name;
};

// The tolerances of one tolerance group.
class CScaleToleranceGroup : public CDataValueCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)

    // Belongs to the built-in group "None".
    CScaleToleranceGroup();
    explicit CScaleToleranceGroup(const CGuid& groupId) : m_groupId(groupId) {}

    const CGuid& GetGroupId() const { return m_groupId; }
    void SetGroupId(const CGuid& id) { m_groupId = id; }

private:
    CGuid m_groupId;
};

// The groups of tolerances of one scale.
class CScaleSettings : public CDataValueCollection {
public:
    QOR_DATA_VALUE(CDataValueCollection)

    CScaleSettings() = default;
    explicit CScaleSettings(std::int32_t id, std::string name = {}) : CDataValueCollection(id, nullptr) {
        SetName(std::move(name));
    }

    std::optional<bool> GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled.value_or(true); }

    // The first child that holds the tolerances of `group`, or null.
    CScaleToleranceGroup* FindToleranceGroup(const CToleranceGroup& group) const;

private:
    std::optional<bool> m_enabled;
};

}  // namespace Qor::Data
