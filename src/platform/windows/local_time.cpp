#include "platform/local_time.h"

namespace platform {

std::int64_t systemTime() {
    return _time64(nullptr);
}

std::tm localTime(std::int64_t time) {
    std::tm local{};
    return _localtime64_s(&local, &time) == 0 ? local : std::tm{};
}

}  // namespace platform
