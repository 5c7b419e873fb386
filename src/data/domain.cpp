#include "data/domain.h"

namespace Qor::Data {

void CMeasureValue::SetScaleValue(std::int32_t id, float value) {
    // A child of another kind may have the same id, and must not hide the scale value.
    for (const auto& child : GetChildren()) {
        auto* scaleValue = kindCast<CScaleValue>(child.Get());
        if (scaleValue != nullptr && scaleValue->GetId() == id) {
            scaleValue->SetValue(value);
            return;
        }
    }
    Add(makeExportable<CScaleValue>(id, value));
}

CStandard* CStandardGroup::GetStandard() const {
    const auto* data = FindChildOfKind<CGroupData>();
    return data != nullptr ? data->FindChildOfKind<CStandard>() : nullptr;
}

std::optional<CGuid> CStandardGroup::GetStandardGuid() const {
    const CStandard* standard = GetStandard();
    return standard != nullptr ? standard->GetGuid() : std::nullopt;
}

void CSignature::SetContent(std::string content) {
    if (m_content.empty()) {
        m_content = std::move(content);
    }
}

}  // namespace Qor::Data
