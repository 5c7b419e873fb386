#include "platform/random.h"

#include <windows.h>

#include <bcrypt.h>

namespace platform {

bool secureRandom(std::span<std::uint8_t> bytes) {
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), bytes.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace platform
