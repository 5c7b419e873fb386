#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/thread.h"
#include "runtime/os/condition.h"

class ILockable {
public:
    virtual ~ILockable() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

enum class E_SemType : std::uint32_t {
    Binary = 0,    // Not recursive. Any thread may give it.
    Counting = 1,  // Starts without units; each give adds one.
    Mutex = 2,     // Recursive. Only the thread that took it may give it.
};

enum class E_SemState : std::uint32_t { Free = 0, Taken = 1 };

// The library's named lock. All operations may be called from any thread. A misuse is logged and answered
// with false. CSemGuard pairs take() and give().
class CSem : public ILockable {
public:
    static constexpr std::int32_t kWaitForever = -1;
    static constexpr std::int32_t kNoWait = 0;

    // `name` is a string literal. A Mutex that starts taken belongs to the constructing thread.
    CSem(const char* name, E_SemType type, E_SemState initialState = E_SemState::Free);

    // False when the time-out passed.
    bool take(std::int32_t timeoutMs);
    // Giving a free Binary semaphore changes nothing.
    bool give();

    // Taken after a take and Free after a give, even one that only undoes a recursive take.
    E_SemState getState() const { return m_state; }
    // Not supported: logs that and returns false.
    bool flush();

    void lock() override { take(kWaitForever); }
    void unlock() override { give(); }

    static const char* typeName(E_SemType type);

private:
    bool checkType() const;

    const char* const m_name;
    const E_SemType m_type;
    std::atomic<E_SemState> m_state = E_SemState::Free;

    std::mutex m_mutex;  // guards the members below
    CCondition m_given;
    std::uint32_t m_units;
    platform::ThreadId m_owner = platform::kNoThread;  // of a Mutex
    std::uint32_t m_depth = 0;                         // takes by m_owner
};

// The usual lock of a class.
class CLockSem : public CSem {
public:
    explicit CLockSem(const char* name = "Lock", E_SemType type = E_SemType::Mutex) : CSem(name, type) {}
};

// Holds a CSem until it is destroyed or released. It tests false when it holds none, as after a time-out.
class [[nodiscard]] CSemGuard {
public:
    CSemGuard() = default;
    explicit CSemGuard(CSem& sem, std::int32_t timeoutMs = CSem::kWaitForever)
        : m_sem(sem.take(timeoutMs) ? &sem : nullptr) {}
    CSemGuard(CSemGuard&& other) noexcept : m_sem(std::exchange(other.m_sem, nullptr)) {}
    ~CSemGuard() { release(); }

    CSemGuard& operator=(CSemGuard&& other) noexcept {
        if (this != &other) {
            release();
            m_sem = std::exchange(other.m_sem, nullptr);
        }
        return *this;
    }

    // Gives the semaphore back now.
    void release() {
        if (CSem* sem = std::exchange(m_sem, nullptr)) {
            sem->give();
        }
    }

    explicit operator bool() const { return m_sem != nullptr; }

private:
    CSem* m_sem = nullptr;
};
