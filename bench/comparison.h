#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

inline void require(bool holds, const std::string& what) {
    if (!holds) {
        throw std::runtime_error("Expected: " + what);
    }
}

template <class Work>
double secondsFor(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The times of one kind of work. Two that are compared are taken in turns, so that both meet the same machine.
class Samples {
public:
    template <class Work>
    void take(int count, Work work) {
        for (int i = 0; i < count; ++i) {
            m_seconds.push_back(secondsFor(work));
        }
    }

    double median() {
        const auto middle = m_seconds.begin() + static_cast<std::ptrdiff_t>(m_seconds.size() / 2);
        std::nth_element(m_seconds.begin(), middle, m_seconds.end());
        return *middle;
    }

private:
    std::vector<double> m_seconds;
};

}  // namespace bench
