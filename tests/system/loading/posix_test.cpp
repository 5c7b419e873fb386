#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qor/communication.h>

#include <iterator>
#include <thread>

#include "support/eventually.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

#define EXPORTED(library, name) reinterpret_cast<decltype(&name)>(dlsym(library, #name))

auto threadCount() {
    return std::distance(fs::directory_iterator("/proc/self/task"), {});
}

TEST(Loading, StartsNothingByItselfAndLeavesNothingRunningAfterDeInit) {
    std::thread([] {}).join();  // ThreadSanitizer starts a thread of its own with the first one
    const auto threads = threadCount();
    void* library = dlopen(QOR_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_LE(threadCount(), threads);
    EXPECT_TRUE(fs::is_empty(applicationFolder().parent_path()));

    ASSERT_EQ(EXPORTED(library, initEx)(nullptr, nullptr, {{127, 0, 0, 1}}, 1), QOR_OK);
    ASSERT_EQ(EXPORTED(library, startWaitForEventAsync)([](std::uint32_t, const char*, std::uint32_t) {}), QOR_OK);
    EXPECT_EQ(EXPORTED(library, deInit)(), QOR_OK);
    EXPECT_EQ(dlclose(library), 0);
    // A thread that has been joined may stay listed for a moment.
    EXPECT_TRUE(eventually([&] { return threadCount() <= threads; }));
}

}  // namespace
