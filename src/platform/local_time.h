#pragma once

#include <cstdint>
#include <ctime>

// Times are seconds since 1970 in 64 bits: the std::time_t of the Windows build ends in 2038. Any thread.
namespace platform {

std::int64_t systemTime();

// `time` in the system's time zone; all zeros when it cannot be expressed.
std::tm localTime(std::int64_t time);

}  // namespace platform
