#include "data/types.h"

#include "runtime/object/process_wide.h"

namespace Qor::Data {
namespace {

struct CurrentRegistry {
    std::mutex mutex;
    CExportableRef<CTypes> types = makeExportable<CTypes>();  // guarded by mutex
};

CurrentRegistry& currentRegistry() {
    static CProcessWide<CurrentRegistry> g_current;
    return *g_current;
}

}  // namespace

CExportableRef<CTypes> CTypes::GetInstance() {
    CurrentRegistry& current = currentRegistry();
    const std::lock_guard lock(current.mutex);
    return current.types;
}

CExportableRef<CTypes> CTypes::ReplaceInstance() {
    auto fresh = makeExportable<CTypes>();
    CExportableRef<CTypes> replaced;  // released after the lock, since it may be large
    CurrentRegistry& current = currentRegistry();
    const std::lock_guard lock(current.mutex);
    replaced = std::exchange(current.types, fresh);
    return fresh;
}

bool CTypes::ContainsValue(std::string_view typeName, std::string_view text) const {
    const CType* type = FindType(typeName);
    return type != nullptr && (text.empty() || type->ContainsValue(text));
}

}  // namespace Qor::Data
