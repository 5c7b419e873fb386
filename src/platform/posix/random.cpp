#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool secureRandom(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t filled = getrandom(bytes.data(), bytes.size(), 0);
        if (filled >= 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(filled));
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
