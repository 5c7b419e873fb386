/*
 * Checks the registry of subsystems: a getter that waits and complains while its slot is empty,
 * and the process-wide pointer to the registry across overlapping lifetimes.
 */
#include "runtime/rt_sys.h"

#include <gmock/gmock.h>

#include <thread>

#include "runtime/files/file_system.h"
#include "runtime/files/file_system_windows.h"
#include "support/log_capture.h"
#include "support/scratch.h"

namespace {

TEST(RtSys, GetterComplainsUntilAnotherThreadFillsTheSlot) {
    const ScratchFolder scratch;
    CRtSys rtSys;
    const LogCapture log;
    CFileSystem* got = nullptr;
    {
        const std::jthread waiter([&] { got = rtSys.getFileSystem(); });
        // A second complaint proves that the getter is still waiting, so the slot is filled under
        // a blocked caller.
        EXPECT_TRUE(log.waitFor("Subsystem CFileSystem not instantiated!", 2));
        rtSys.setFileSystem(std::make_unique<CFileSystem>(std::make_shared<CFileSystemWindows>(scratch.root(), false)));
    }
    EXPECT_EQ(got, rtSys.findFileSystem());

    EXPECT_EQ(rtSys.getHardwareVersion(), nullptr);
    EXPECT_EQ(log.count("Subsystem CHardwareVersion not instantiated!"), 1U);
}

TEST(RtSys, ProcessWidePointerNeverDangles) {
    auto older = std::make_unique<CRtSys>();
    auto newer = std::make_unique<CRtSys>();
    // Destroying the older object must leave the pointer alone, since it already refers to the
    // newer one.
    older.reset();
    EXPECT_EQ(g_pRtSys, newer.get());
    newer.reset();
    EXPECT_EQ(g_pRtSys, nullptr);
}

}  // namespace
