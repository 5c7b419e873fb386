#include "platform/local_time.h"

namespace platform {

std::int64_t systemTime() {
    return std::time(nullptr);
}

std::tm localTime(std::int64_t time) {
    std::tm local{};
    return localtime_r(&time, &local) != nullptr ? local : std::tm{};
}

}  // namespace platform
