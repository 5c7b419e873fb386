#include "runtime/os/clock.h"

#include <boost/chrono/system_clocks.hpp>
#include <boost/thread/thread_only.hpp>

namespace {

using Clock = boost::chrono::steady_clock;

// Taken before any other static initializer can ask for the time.
[[gnu::init_priority(101)]] const Clock::time_point g_timeBase = Clock::now();

}  // namespace

std::uint64_t getElapsedUs() {
    const auto elapsed = boost::chrono::duration_cast<boost::chrono::microseconds>(Clock::now() - g_timeBase);
    return static_cast<std::uint64_t>(elapsed.count());
}

std::uint64_t getElapsedMs() {
    return getElapsedUs() / 1000;
}

T_ElapsedTime getElapsedTime() {
    const std::uint64_t us = getElapsedUs();
    return {us / 1000, static_cast<std::uint32_t>(us % 1'000'000)};
}

void sleepMs(std::uint32_t ms) {
    // Windows measures a sleep on a coarser clock than this one, and may end it early.
    const Clock::time_point end = Clock::now() + boost::chrono::milliseconds(ms);
    do {
        boost::this_thread::sleep_until(end);
    } while (Clock::now() < end);
}
