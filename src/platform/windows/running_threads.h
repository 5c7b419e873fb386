#pragma once

#include <chrono>

namespace platform {

// For the end of the process, after the system has stopped every thread but the one that ends it: returns once the
// other threads that the library started are gone, or after `patience`. It takes no lock and allocates nothing,
// since a stopped thread may have held any.
void awaitStoppedThreads(std::chrono::milliseconds patience) noexcept;

}  // namespace platform
