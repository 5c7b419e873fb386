#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <random>
#include <thread>

// How long a run lasts and what decides its course. scripts/stress sets both through the environment.
namespace stress {

inline std::chrono::seconds runLength() {
    const char* given = std::getenv("QOR_STRESS_SECONDS");
    return std::chrono::seconds(given != nullptr ? std::stoul(given) : 20);
}

// Chance for one thread. A seed repeats each thread's choices, but not the way in which the threads interleave.
class Dice {
public:
    // Prints the seed.
    static Dice forThisRun() {
        const char* given = std::getenv("QOR_STRESS_SEED");
        const auto seed = static_cast<std::uint32_t>(given != nullptr ? std::stoul(given) : std::random_device()());
        std::cout << "seed " << seed << std::endl;
        return Dice(seed);
    }

    Dice fork() { return Dice(m_engine()); }

    std::uint32_t below(std::uint32_t limit) { return m_engine() % limit; }
    bool oneIn(std::uint32_t count) { return below(count) == 0; }

    template <class Choices>
    const auto& pick(const Choices& choices) {
        return choices[below(std::size(choices))];
    }

    std::chrono::milliseconds upTo(std::chrono::milliseconds limit) {
        return std::chrono::milliseconds(below(limit.count() + 1));
    }
    void sleepUpTo(std::chrono::milliseconds limit) { std::this_thread::sleep_for(upTo(limit)); }

private:
    explicit Dice(std::uint32_t seed) : m_engine(seed) {}

    std::mt19937 m_engine;
};

}  // namespace stress
