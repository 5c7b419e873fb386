#include "platform/named_lock.h"

#include <windows.h>

namespace platform {

// Windows does not give a dead holder's count back, but it destroys a semaphore with its last handle.
// So only the holder keeps a handle, and whoever comes after its death makes a new semaphore.
NamedLock::Result NamedLock::tryTake() {
    const HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, m_name.c_str());
    if (semaphore == nullptr) {
        m_lastError = static_cast<int>(GetLastError());
        return Result::Failed;
    }
    if (WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0) {
        CloseHandle(semaphore);
        return Result::Busy;
    }
    m_held = reinterpret_cast<std::intptr_t>(semaphore);
    return Result::Taken;
}

bool NamedLock::release() {
    if (!m_held) {
        return true;
    }
    const auto semaphore = reinterpret_cast<HANDLE>(*std::exchange(m_held, std::nullopt));
    const bool released = ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
    return released;
}

}  // namespace platform
