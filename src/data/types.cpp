#include "data/types.h"

#include "runtime/object/process_wide.h"

namespace Qor::Data {
namespace {

struct CurrentRegistry {
    std::mutex mutex;
    CExportableRef<CTypes> types;  // guarded by mutex
};

thread_local CTypesScope* g_ownScope = nullptr;

CurrentRegistry& currentRegistry() {
    static CProcessWide<CurrentRegistry> g_current;
    return *g_current;
}

void publish(CExportableRef<CTypes> types) {
    CurrentRegistry& current = currentRegistry();
    const std::lock_guard lock(current.mutex);
    // The replaced one may be large, and is released after the lock.
    std::swap(current.types, types);
}

}  // namespace

CExportableRef<CTypes> CTypes::GetInstance() {
    if (g_ownScope != nullptr && g_ownScope->m_started) {
        return g_ownScope->m_started;
    }
    CurrentRegistry& current = currentRegistry();
    const std::lock_guard lock(current.mutex);
    if (!current.types) {
        current.types = makeExportable<CTypes>();
    }
    return current.types;
}

CExportableRef<CTypes> CTypes::ReplaceInstance() {
    auto fresh = makeExportable<CTypes>();
    if (g_ownScope != nullptr) {
        g_ownScope->m_started = fresh;
    } else {
        publish(fresh);
    }
    return fresh;
}

bool CTypes::ContainsValue(std::string_view typeName, std::string_view text) const {
    const CType* type = FindType(typeName);
    return type != nullptr && (text.empty() || type->ContainsValue(text));
}

CTypesScope::CTypesScope(CExportableRef<CTypes> started) : m_started(std::move(started)) {
    g_ownScope = this;
}

CTypesScope::~CTypesScope() {
    g_ownScope = nullptr;
    Publish(std::move(m_started));
}

void CTypesScope::Publish(CExportableRef<CTypes> started) {
    if (started) {
        publish(std::move(started));
    }
}

}  // namespace Qor::Data
