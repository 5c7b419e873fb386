#include "data/value_base.h"

#include <atomic>

namespace Qor::Data {
namespace {

std::atomic<std::uint64_t> g_keyChangeCount = 0;

}  // namespace

void CDataValueBase::SetId(std::int32_t id) {
    if (m_isChild && id != m_id) {
        ++g_keyChangeCount;
    }
    m_id = id;
}

void CDataValueBase::SetName(std::string name) {
    // An unchanged name keeps its storage, which an index may view.
    if (name == m_name) {
        return;
    }
    if (m_isChild) {
        ++g_keyChangeCount;
    }
    m_name = std::move(name);
}

std::uint64_t CDataValueBase::GetKeyChangeCount() {
    return g_keyChangeCount;
}

}  // namespace Qor::Data
