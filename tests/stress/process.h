#pragma once

#include <cstdint>

// What the runs need of the operating system.
namespace stress {

// What this process holds, the simulated instruments' share included.
struct Usage {
    std::int64_t heapBytes = 0;  // allocated and not freed
    std::int64_t threads = 0;
    std::int64_t handles = 0;  // or descriptors
};

Usage currentUsage();

// What the figures of a process that leaks nothing may differ by, however long it runs.
extern const Usage kVariation;
// What the system itself keeps of each start in which the cloud link was used.
extern const Usage kKeptBySystem;

// Under Wine a TLS handshake now and then ends with SEC_E_INTERNAL_ERROR.
extern const bool kHandshakesMayFail;

// Makes the exit of this process dwell after the exit handlers and static destructors that are registered from now
// on, and on Linux after all of them, so that threads which still need what those destroy have time to show it.
void dwellAtExit();

}  // namespace stress
