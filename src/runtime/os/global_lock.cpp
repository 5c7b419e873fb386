#include "runtime/os/global_lock.h"

#include <mutex>

#include "runtime/object/process_wide.h"

namespace {

// Made before, and so destroyed after, every process-wide object that might use it.
[[gnu::init_priority(101)]] CProcessWide<std::recursive_mutex> g_mutex;

// The lock is held for far less time than it takes to put a thread to sleep and wake it again.
constexpr int kTriesBeforeSleeping = 50;

}  // namespace

void CGlobalLock::enter() {
    for (int i = 0; i < kTriesBeforeSleeping; ++i) {
        if (g_mutex->try_lock()) {
            return;
        }
    }
    g_mutex->lock();
}

void CGlobalLock::leave() {
    g_mutex->unlock();
}
