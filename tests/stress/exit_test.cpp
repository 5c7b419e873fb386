#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <string>

#include "stress/run.h"
#include "support/child_process.h"
#include "support/scratch.h"
#include "system/host.h"

namespace stress {
namespace {

// The host leaves while the library's threads run, and while it joins those that have ended. One that ended a
// moment before is no leak, but ThreadSanitizer would end the host with a code of its own for it.
void allowThreadsThatAreBeingJoined() {
    const char* given = std::getenv("TSAN_OPTIONS");
    setEnvironment("TSAN_OPTIONS", std::string(given != nullptr ? given : "") + " report_thread_leaks=0");
}

TEST(Exit, AHostThatLeavesWhileAllLinksAreBusyEndsWithItsOwnCode) {
    allowThreadsThatAreBeingJoined();
    constexpr std::array kPlaces = {"main", "thread", "callback"};
    std::size_t exits = 0;
    std::chrono::milliseconds slowest{};
    for (const host::Stopwatch run; run.elapsed() < runLength() || exits < kPlaces.size(); ++exits) {
        const char* from = kPlaces[exits % kPlaces.size()];
        ChildProcess child(QOR_BUSY_HOST, from);
        ASSERT_EQ(child.ask("go"), "leaving") << from;
        const host::Stopwatch watch;
        ASSERT_TRUE(eventually([&] { return child.exitCode().has_value(); })) << from;
        ASSERT_EQ(child.exitCode(), 41) << from;
        slowest = std::max(slowest, watch.elapsed());
    }
    std::cout << exits << " exits, the slowest in " << slowest.count() << " ms\n";
}

}  // namespace
}  // namespace stress
