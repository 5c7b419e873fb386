#include "data/tolerances.h"

#include <string_view>

#include "runtime/object/process_wide.h"

namespace Qor::Data {
namespace {

constexpr std::string_view kNoneGroupId = "C24246E9-569B-419C-A97A-AC2E84FF3197";

// Keeps one reference, so that a caller may take and release others.
struct BuiltInGroup {
    BuiltInGroup(const char* name, std::string_view id)
        : group(makeExportable<CToleranceGroup>(CGuid::FromText(id), name)) {}

    CExportableRef<CToleranceGroup> group;
};

}  // namespace

void CScaleTolerance::SetIsSymmetric(bool isSymmetric) {
    m_isSymmetric = isSymmetric;
    m_minWarning.reset();
    m_minFailed.reset();
}

CScaleTolerance::Limit CScaleTolerance::Upper(Limit stored, std::optional<float> target) const {
    if (m_mode == E_ToleranceMode::Absolute) {
        return stored;
    }
    const std::optional<float> centre = target ? target : m_target;
    if (!centre || !stored) {
        return std::nullopt;
    }
    switch (m_mode) {
        case E_ToleranceMode::Relative: return *centre + *stored;
        case E_ToleranceMode::Percental: return *centre * *stored;
        default: return std::nullopt;
    }
}

CScaleTolerance::Limit CScaleTolerance::Lower(Limit stored, Limit storedUpper, std::optional<float> target) const {
    if (m_mode == E_ToleranceMode::Absolute) {
        return stored;
    }
    const std::optional<float> centre = target ? target : m_target;
    const Limit source = m_isSymmetric ? storedUpper : stored;
    if (!centre || !source) {
        return std::nullopt;
    }
    switch (m_mode) {
        case E_ToleranceMode::Relative: return *centre - *source;
        // Mirrored at the target, the factor 1.05 becomes 0.95.
        case E_ToleranceMode::Percental: return *centre * (m_isSymmetric ? 2 - *source : *source);
        default: return std::nullopt;
    }
}

E_ScaleState CScaleTolerance::Check(float value) const {
    const Limit maxFailed = GetEffectiveMaxFailed();
    const Limit maxWarning = GetEffectiveMaxWarning();
    const Limit minFailed = GetEffectiveMinFailed();
    const Limit minWarning = GetEffectiveMinWarning();
    if (maxFailed && value > *maxFailed) {
        return E_ScaleState::Failed;
    }
    if (maxWarning && value > *maxWarning) {
        return E_ScaleState::Warning;
    }
    if (minFailed && value < *minFailed) {
        return E_ScaleState::Failed;
    }
    if (minWarning && value < *minWarning) {
        return E_ScaleState::Warning;
    }
    return maxFailed || maxWarning || minFailed || minWarning ? E_ScaleState::Ok : E_ScaleState::None;
}

const CToleranceGroup& CToleranceGroup::GetHorizontal() {
    static CProcessWide<BuiltInGroup> g_horizontal("Horizontal", "761C3105-3641-4300-AE2C-59494A6093E8");
    return *g_horizontal->group;
}

const CToleranceGroup& CToleranceGroup::GetNone() {
    static CProcessWide<BuiltInGroup> g_none("None", kNoneGroupId);
    return *g_none->group;
}

const CToleranceGroup& CToleranceGroup::GetVertical() {
    static CProcessWide<BuiltInGroup> g_vertical("Vertical", "08A4E114-B016-486E-99D6-AE7DE3AD96E1");
    return *g_vertical->group;
}

// Not through GetNone(): reading a document should leave no object behind.
CScaleToleranceGroup::CScaleToleranceGroup() : m_groupId(CGuid::FromText(kNoneGroupId)) {}

CScaleToleranceGroup* CScaleSettings::FindToleranceGroup(const CToleranceGroup& group) const {
    for (const auto& child : GetChildren()) {
        auto* tolerances = kindCast<CScaleToleranceGroup>(child.Get());
        if (tolerances != nullptr && tolerances->GetGroupId() == group.GetId()) {
            return tolerances;
        }
    }
    return nullptr;
}

}  // namespace Qor::Data
