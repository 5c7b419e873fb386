#include "runtime/object/process_wide.h"

#include <atomic>

namespace {

constinit std::atomic<CProcessWideBase*> g_newest = nullptr;

}  // namespace

void CProcessWideBase::enlist() {
    m_older = g_newest.load();
    while (!g_newest.compare_exchange_weak(m_older, this)) {
    }
}

void CProcessWideBase::destroyAll() {
    while (CProcessWideBase* object = g_newest.load()) {
        g_newest = object->m_older;
        object->destroy();
    }
}
