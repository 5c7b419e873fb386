#pragma once

#include <chrono>
#include <thread>

// Far longer than anything takes that is going to happen at all, even on a loaded machine under an emulator.
inline constexpr std::chrono::seconds kPatience{30};

// Polls until `condition()` holds. False when it still does not after `limit`.
template <class Condition>
[[nodiscard]] bool eventually(Condition condition, std::chrono::milliseconds limit = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return static_cast<bool>(condition());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
