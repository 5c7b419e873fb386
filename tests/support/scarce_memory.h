#pragma once

#include <atomic>
#include <cstddef>
#include <limits>

// A test program that links this replaces the global operator new and delete, so that it can run out of memory
// on purpose. The settings are process-wide; a test that changes them puts them back.
struct ScarceMemory {
    static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

    // A larger block is refused as when memory runs out.
    static inline std::atomic<std::size_t> largestBlock = kUnlimited;
    // Sees each block that is handed out, when set.
    static inline std::atomic<void (*)(void* block, std::size_t size)> onBlock = nullptr;
};
