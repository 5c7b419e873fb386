#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills `bytes` from the system's cryptographically secure source. False when it could not. Any thread.
[[nodiscard]] bool secureRandom(std::span<std::uint8_t> bytes);

}  // namespace platform
