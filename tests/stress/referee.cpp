#include "stress/referee.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace stress {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest wait of the library that these runs provoke is half of this.
constexpr auto kLongestCall = 60s;

}  // namespace

std::list<Referee::Call>::iterator Referee::enter(std::string_view function, std::string_view subject) {
    const std::lock_guard lock(m_lock);
    return m_calls.insert(m_calls.end(), {std::string(function), std::string(subject), Clock::now()});
}

void Referee::leave(std::list<Call>::iterator entry, int result, Results documented) {
    const std::lock_guard lock(m_lock);
    const bool isFirst = ++m_counts[entry->function][result] == 1;
    if (isFirst && result != QOR_OK && result != QOR_ERROR_NOT_INITIALIZED &&
        std::find(documented.begin(), documented.end(), result) == documented.end()) {
        ADD_FAILURE() << entry->function << '(' << entry->subject << ") gave " << result;
    }
    m_calls.erase(entry);
}

void Referee::printResults() const {
    const std::lock_guard lock(m_lock);
    for (const auto& [function, counts] : m_counts) {
        std::cout << function << " gave";
        for (const auto& [result, count] : counts) {
            std::cout << "  " << result << " (" << count << ')';
        }
        std::cout << '\n';
    }
}

void Referee::watch(const std::stop_token& stop) const {
    for (; !stop.stop_requested(); std::this_thread::sleep_for(100ms)) {
        const std::lock_guard lock(m_lock);
        if (m_calls.empty() || Clock::now() - m_calls.front().start < kLongestCall) {
            continue;
        }
        std::cerr << "A call does not return. Under way are:\n";
        for (const Call& call : m_calls) {
            std::cerr << "  " << call.function << '(' << call.subject << ") for " << (Clock::now() - call.start) / 1s
                      << " s\n";
        }
        std::abort();
    }
}

}  // namespace stress
