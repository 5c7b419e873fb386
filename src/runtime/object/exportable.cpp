#include "runtime/object/exportable.h"

namespace {

constexpr CTypeContext kRootRecord(nullptr);
constinit std::atomic<std::int32_t> g_liveObjects = 0;

}  // namespace

bool CTypeContext::IsKindOf(const CExportable* object) const {
    const CTypeContext* record = object != nullptr ? object->GetTypeContext() : nullptr;
    while (record != nullptr && record != this) {
        record = record->GetBase();
    }
    return record != nullptr;
}

CExportable::CExportable() noexcept {
    ++g_liveObjects;
}

CExportable::~CExportable() {
    --g_liveObjects;
}

std::int32_t CExportable::Release() const noexcept {
    const std::int32_t references = --m_references;
    if (references == 0) {
        delete this;
    }
    return references;
}

const CTypeContext* CExportable::GetStaticTypeContext() {
    return &kRootRecord;
}

std::int32_t CExportable::GetLiveObjectCount() {
    return g_liveObjects;
}
