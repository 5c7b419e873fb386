#pragma once

#include <chrono>
#include <initializer_list>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "system/host.h"

namespace stress {

// Watches the calls of the library. A result that is not documented fails the test, and a call that does not return
// ends the program with a list of the calls under way. All operations may be called from any thread.
class Referee {
public:
    // Besides QOR_OK and QOR_ERROR_NOT_INITIALIZED, which every call may give.
    using Results = std::initializer_list<int>;

    // `body` calls `function` and returns its result or a host::Reply.
    template <class Body>
    auto call(std::string_view function, std::string_view subject, Results documented, Body body) {
        const auto entry = enter(function, subject);
        const auto outcome = body();
        leave(entry, resultOf(outcome), documented);
        return outcome;
    }

    // How often each function gave each result.
    void printResults() const;

private:
    struct Call {
        std::string function;
        std::string subject;
        std::chrono::steady_clock::time_point start;
    };

    static int resultOf(int result) { return result; }
    static int resultOf(const host::Reply& reply) { return reply.result; }

    std::list<Call>::iterator enter(std::string_view function, std::string_view subject);
    void leave(std::list<Call>::iterator entry, int result, Results documented);
    void watch(const std::stop_token& stop) const;

    mutable std::mutex m_lock;
    std::list<Call> m_calls;                                  // oldest first; guarded by m_lock
    std::map<std::string, std::map<int, unsigned>> m_counts;  // guarded by m_lock
    std::jthread m_watchdog{[this](const std::stop_token& stop) { watch(stop); }};
};

}  // namespace stress
