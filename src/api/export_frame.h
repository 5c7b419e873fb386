#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "runtime/log/elm_log.h"
#include "runtime/text/bytes.h"
#include "runtime/text/error.h"

// What the exported functions have in common. One of them reads:
//
//     int QOR_CALL initConnection(const char* identifier) {
//         return runExport(__func__, E_Needs::Subsystems, {identifier}, [&] { return ...; });
//     }

enum class E_Needs {
    Nothing,      // works before init too
    Initialized,  // is refused outside init and deInit, but uses no subsystem and does not hold deInit up
    Subsystems,   // is refused likewise, and holds deInit up: CQorRtSys::interrupt() must end its waits
};

// Admits one call of the host and counts it until it is destroyed, or tests false when the library is not
// initialised and the call needs that. It never waits, and calls may nest.
class [[nodiscard]] CRunningCall {
public:
    explicit CRunningCall(E_Needs needs = E_Needs::Subsystems);
    ~CRunningCall();
    CRunningCall(const CRunningCall&) = delete;
    CRunningCall& operator=(const CRunningCall&) = delete;

    explicit operator bool() const { return m_admitted; }

    // For init and deInit: whether calls are admitted, the wait for those that use the subsystems, and whether
    // any is left that only needed the library to be initialised.
    static void setInitialized(bool initialized);
    static void awaitSubsystemUsers();
    static bool anyLingers();

private:
    const E_Needs m_needs;
    bool m_admitted = false;
};

bool isInitialized();

// An argument that must not be null: a pointer, or a buffer unless its size is 0.
struct RequiredPointer {
    RequiredPointer(const void* pointer) : missing(pointer == nullptr) {}
    RequiredPointer(const void* buffer, std::uint32_t size) : missing(buffer == nullptr && size != 0) {}

    bool missing;
};

void logCall(const char* name);

// Inside a catch block: logs the exception and gives the result that stands for it.
E_Error resultOfException();

// Runs `body` and lets no exception out. Its result is an E_Error, a number, or none, which counts as Ok.
template <class Body>
int guardExport(Body body) try {
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        return toInt(E_Error::Ok);
    } else {
        return static_cast<int>(body());
    }
} catch (...) {
    return toInt(resultOfException());
}

// Logs the call and runs `body` as guardExport() does, unless the library is not initialised or, second, one of
// the `pointers` is missing.
template <class Body>
int runExport(const char* name, E_Needs needs, std::initializer_list<RequiredPointer> pointers, Body body) {
    logCall(name);
    const CRunningCall call(needs);
    if (!call) {
        return toInt(E_Error::NotInitialized);
    }
    if (std::any_of(pointers.begin(), pointers.end(), [](RequiredPointer pointer) { return pointer.missing; })) {
        return toInt(E_Error::NullPointer);
    }
    return guardExport(body);
}

inline MutableByteSpan hostBuffer(void* buffer, std::uint32_t size) {
    return {static_cast<std::uint8_t*>(buffer), size};
}

// Copies as much of `text` as fits with a NUL behind it; nothing into an empty buffer.
void copyWithNul(std::string_view text, char* buffer, std::uint32_t size);
