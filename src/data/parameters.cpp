#include "data/parameters.h"

#include "data/value_texts.h"

namespace Qor::Data {
namespace {

std::string numberText(std::int32_t number) {
    return IntToText(number);
}

std::string numberText(float number) {
    return FloatToText(number);
}

CExportableRef<CError> outOfRange(const CDataValueBase& parameter, std::string_view value, std::string_view min,
                                  std::string_view max) {
    return makeExportable<CError>(E_Error::ParameterOutOfRange, ErrorArgs(parameter.GetName(), value, min, max));
}

}  // namespace

bool CParameterBool::SetValue(bool value) {
    m_isSet = true;
    return CDataValueBool::SetValue(value);
}

template <class Kind>
CExportableRef<CError> CNumericParameter<Kind>::SetValueChecked(Payload value) {
    this->SetValue(value);
    if (value >= m_min && value <= m_max) {
        return nullptr;
    }
    return outOfRange(*this, numberText(value), numberText(m_min), numberText(m_max));
}

template class CNumericParameter<CDataValueInt32>;
template class CNumericParameter<CDataValueFloat>;

void CParameterString::SetValue(std::string value) {
    m_isSet = true;
    CDataValueString::SetValue(std::move(value));
}

CExportableRef<CError> CParameterString::SetValueChecked(std::string_view value) {
    SetValue(std::string(value));
    const std::size_t length = GetValue().size();
    if (length >= static_cast<std::uint32_t>(m_minLength) && length <= static_cast<std::uint32_t>(m_maxLength)) {
        return nullptr;
    }
    return outOfRange(*this, GetValue(), numberText(m_minLength), numberText(m_maxLength));
}

bool CParameterEnum::SetValue(std::string_view text) {
    m_isSet = true;
    return CDataValueEnum::SetValue(text);
}

CExportableRef<CError> CParameterEnum::SetValueChecked(std::string_view text) {
    SetValue(text);
    if (GetValue() != CEnum::kInvalid && CTypes::GetInstance()->ContainsValue(GetTypeName(), GetValue())) {
        return nullptr;
    }
    return outOfRange(*this, text, "n/a", "n/a");
}

}  // namespace Qor::Data
