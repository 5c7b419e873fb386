/*
 * Counts the host's running calls by what they need, so that deInit can wait until those that use
 * the subsystems have left. One mutex guards the counts and the initialised flag, so a call is
 * tested and counted in one step. Once setInitialized(false) has returned, no further call that
 * needs the library gets in, which is why deInit clears the flag before awaitSubsystemUsers(). The
 * other functions turn exceptions into result codes and copy text for the host.
 */
#include "api/export_frame.h"

#include <array>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>

#include "runtime/object/process_wide.h"
#include "runtime/os/condition.h"

namespace {

struct RunningCalls {
    std::uint32_t& count(E_Needs needs) { return counts.at(static_cast<std::size_t>(needs)); }

    std::mutex mutex;  // guards the counts and g_initialized
    CCondition lastLeft;
    std::array<std::uint32_t, 3> counts{};
};

CProcessWide<RunningCalls> g_runningCalls;
bool g_initialized = false;

}  // namespace

CRunningCall::CRunningCall(E_Needs needs) : m_needs(needs) {
    const std::lock_guard lock(g_runningCalls->mutex);
    if (g_initialized || needs == E_Needs::Nothing) {
        m_admitted = true;
        ++g_runningCalls->count(needs);
    }
}

CRunningCall::~CRunningCall() {
    const std::lock_guard lock(g_runningCalls->mutex);
    // A refused call was not counted, so it must not count down: an unsigned 0 would wrap to
    // 4294967295.
    if (m_admitted && --g_runningCalls->count(m_needs) == 0) {
        g_runningCalls->lastLeft.notifyAll();
    }
}

void CRunningCall::setInitialized(bool initialized) {
    const std::lock_guard lock(g_runningCalls->mutex);
    g_initialized = initialized;
}

void CRunningCall::awaitSubsystemUsers() {
    std::unique_lock lock(g_runningCalls->mutex);
    g_runningCalls->lastLeft.wait(lock, [] { return g_runningCalls->count(E_Needs::Subsystems) == 0; });
}

bool CRunningCall::anyLingers() {
    const std::lock_guard lock(g_runningCalls->mutex);
    return g_runningCalls->count(E_Needs::Initialized) != 0;
}

bool isInitialized() {
    const std::lock_guard lock(g_runningCalls->mutex);
    return g_initialized;
}

void logCall(const char* name) {
    ELM(ELM_LOG, "API called: %s", name);
}

E_Error resultOfException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        ELM(ELM_FATAL, "Out of memory");
        return E_Error::OutOfMemory;
    } catch (const std::exception& exception) {
        ELM(ELM_FATAL, "Unexpected exception: %s", exception.what());
    } catch (...) {
        // What is no C++ exception is the system ending this thread, and to stop that would end the process.
        if (!std::current_exception()) {
            throw;
        }
        ELM(ELM_FATAL, "Unexpected exception");
    }
    return E_Error::Internal;
}

void copyWithNul(std::string_view text, char* buffer, std::uint32_t size) {
    if (size != 0) {
        // With size 4, "abcdef" is cut to "abc"; copy() returns 3, and the NUL goes to buffer[3].
        buffer[text.copy(buffer, size - 1)] = '\0';
    }
}
