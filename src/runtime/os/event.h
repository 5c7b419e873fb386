#pragma once

#include <cstdint>
#include <mutex>

#include "runtime/os/condition.h"

// A signal that threads can wait for. It starts unset. All operations may be called from any thread.
class CEvent {
public:
    static constexpr std::uint32_t kWaitForever = 0x7FFFFFFF;

    explicit CEvent(bool manualReset) : m_manualReset(manualReset) {}
    virtual ~CEvent() = default;

    void set();
    void reset();
    // False when the time-out passed.
    bool wait(std::uint32_t timeoutMs = kWaitForever);

private:
    const bool m_manualReset;
    std::mutex m_mutex;
    CCondition m_changed;
    bool m_signalled = false;  // guarded by m_mutex
};

// Releases every waiter and stays set until reset().
class CManualResetEvent : public CEvent {
public:
    CManualResetEvent() : CEvent(true) {}
};

// Releases one waiter, whose wait clears it.
class CAutoResetEvent : public CEvent {
public:
    CAutoResetEvent() : CEvent(false) {}
};

// A word of request flags, for a task that waits for several kinds of request. It is signalled while any flag
// is set. All operations may be called from any thread.
class CMultiEvent {
public:
    void setFlags(std::uint32_t bits);
    void clearFlags(std::uint32_t bits);
    std::uint32_t getFlags() const;

    // As CEvent::wait(). The flags stay set.
    bool wait(std::uint32_t timeoutMs = CEvent::kWaitForever) { return m_pending.wait(timeoutMs); }

private:
    mutable std::mutex m_mutex;
    std::uint32_t m_flags = 0;  // guarded by m_mutex
    CManualResetEvent m_pending;
};
