// A program of its own, because it leaves the library in the process for good.

#include <gtest/gtest.h>

#include <bit>
#include <future>

#include "simulator/network_instrument.h"
#include "support/eventually.h"
#include "system/loading/windows_host.h"

namespace {

TEST(Pinning, KeepsTheLibraryForACallbackThatOutlastsDeInit) {
    const HMODULE library = LoadLibraryA(kLibrary);
    ASSERT_NE(library, nullptr);

    // The callback is a plain function pointer and can't capture anything, so the promises have to
    // be static.
    static std::promise<void> entered;
    static std::promise<void> unloaded;
    const sim::NetworkInstrument instrument;
    const int threads = threadCount();
    ASSERT_EQ(EXPORTED(initEx, 16)(nullptr, nullptr, std::bit_cast<QOR_IpAddress>(instrument.address()), 1), QOR_OK);
    ASSERT_EQ(EXPORTED(startWaitForEventAsync, 4)([](std::uint32_t, const char*, std::uint32_t) {
                  entered.set_value();
                  unloaded.get_future().wait();
              }),
              QOR_OK);
    // From here on the callback is held inside the library's thread. deInit() has to return all
    // the same, and FreeLibrary() must not unmap the code that the thread will return to.
    entered.get_future().wait();
    EXPECT_EQ(EXPORTED(deInit, 0)(), QOR_OK);
    FreeLibrary(library);
    EXPECT_TRUE(isLoaded());
    // Only now can the thread end, so the threads are counted after this.
    unloaded.set_value();
    EXPECT_TRUE(eventually([&] { return threadCount() <= threads; }));
}

}  // namespace
