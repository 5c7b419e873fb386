#pragma once

#include <chrono>

// Runs from its construction.
class Stopwatch {
public:
    // Rounded up, so that a lower bound does not fail for a fraction of a millisecond.
    std::chrono::milliseconds elapsed() const {
        return std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - m_start);
    }

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point m_start = Clock::now();
};
