#pragma once

#include <cstdint>

// The library's clock. It starts when the library is loaded and ignores changes of the time of day.

struct T_ElapsedTime {
    std::uint64_t ms = 0;
    std::uint32_t usInSecond = 0;
};

T_ElapsedTime getElapsedTime();
std::uint64_t getElapsedMs();
std::uint64_t getElapsedUs();

// Returns no sooner than after `ms`.
void sleepMs(std::uint32_t ms);
