#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// A lock that processes share by name. It comes free when its holder dies, and belongs to no thread:
// any may release it, but only one at a time may use the object.
class NamedLock {
public:
    // Numbered like the results of a wait on Windows.
    enum class Result : std::int32_t { Failed = -1, Taken = 0, Busy = 258 };

    // The name is printable ASCII without slashes and backslashes, at most 240 characters.
    explicit NamedLock(std::string name) : m_name(std::move(name)) {}
    ~NamedLock() { release(); }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Never waits. Busy also when this object holds the lock already.
    Result tryTake();
    // False when the system refused. Does nothing unless this object holds the lock.
    bool release();

    // The system's error number behind the last Failed.
    int lastError() const { return m_lastError; }

private:
    std::string m_name;
    std::optional<std::intptr_t> m_held;  // the system's handle
    int m_lastError = 0;
};

}  // namespace platform
