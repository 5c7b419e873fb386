#include "data/enum.h"

#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "runtime/log/elm_log.h"
#include "runtime/object/process_wide.h"

namespace {

struct CollectedTypes {
    std::mutex mutex;
    std::vector<std::string> inOrder;          // guarded by mutex
    std::set<std::string, std::less<>> names;  // guarded by mutex
};

CollectedTypes& collectedTypes() {
    static CProcessWide<CollectedTypes> g_collected;
    return *g_collected;
}

}  // namespace

CEnum::CEnum(CExportableRef<Qor::Data::CTypes> registry, std::string typeName, std::string_view text, bool skipCheck)
    : m_registry(std::move(registry)), m_typeName(std::move(typeName)) {
    m_value = skipCheck || IsValidValue(text) ? text : kInvalid;
    collectType(m_typeName);
}

bool CEnum::IsValidValue(std::string_view text) const {
    return !m_registry || (!text.empty() && !m_typeName.empty() && m_registry->ContainsValue(m_typeName, text));
}

bool CEnum::IsValid() const {
    return m_registry && !m_typeName.empty() && m_registry->ContainsValue(m_typeName, m_value);
}

bool CEnum::SetValue(std::string_view text) {
    const bool valid = IsValidValue(text);
    m_value = valid ? text : kInvalid;
    return valid;
}

bool CEnum::setValue(const char* text) {
    if (text == nullptr) {
        ELM(ELM_WARNING, "parameter value provided was NULL, exiting function setValue()");
        return false;
    }
    return SetValue(text);
}

bool CEnum::addEnumValue(std::string_view text) {
    if (text.empty()) {
        ELM(ELM_WARNING, "parameter value provided was NULL, exiting function addEnumValue()");
        return false;
    }
    Qor::Data::CType* type = m_registry && !m_typeName.empty() ? m_registry->FindType(m_typeName) : nullptr;
    if (type == nullptr) {
        return false;
    }
    type->AddValue(makeExportable<Qor::Data::CTypeValue>(std::string(text)));
    return true;
}

bool CEnum::collectType(std::string_view typeName) {
    if (typeName.empty()) {
        ELM(ELM_WARNING, "parameter enumName provided was NULL, exiting function collectType()");
        return false;
    }
    CollectedTypes& collected = collectedTypes();
    const std::lock_guard lock(collected.mutex);
    if (collected.names.contains(typeName)) {
        return false;
    }
    collected.names.insert(collected.inOrder.emplace_back(typeName));
    return true;
}

bool CEnum::containsType(std::string_view typeName) {
    if (typeName.empty()) {
        ELM(ELM_WARNING, "parameter typeName provided was NULL, exiting function containsType()");
        return false;
    }
    CollectedTypes& collected = collectedTypes();
    const std::lock_guard lock(collected.mutex);
    return collected.names.contains(typeName);
}

std::vector<std::string> CEnum::GetCollectedTypes() {
    CollectedTypes& collected = collectedTypes();
    const std::lock_guard lock(collected.mutex);
    return collected.inOrder;
}

void CEnum::ClearCollectedTypes() {
    CollectedTypes& collected = collectedTypes();
    const std::lock_guard lock(collected.mutex);
    collected.inOrder.clear();
    collected.names.clear();
}
