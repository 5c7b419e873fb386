#include "platform/crash.h"

#include <unistd.h>

namespace platform {

bool writesCrashDumps() {
    return false;
}

void installCrashFilter(CrashFilter /*filter*/) {}

void removeCrashFilter() {}

std::uint32_t currentProcessId() {
    return static_cast<std::uint32_t>(getpid());
}

void writeMinidump(const std::string& /*folder*/, const std::string& /*file*/, void* /*exception*/) {}

}  // namespace platform
