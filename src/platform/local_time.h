#pragma once

#include <ctime>

namespace platform {

// `time` in the system's time zone; all zeros when it cannot be expressed. Any thread.
std::tm localTime(std::time_t time);

}  // namespace platform
