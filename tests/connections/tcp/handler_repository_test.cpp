#include "connections/tcp/handler_repository.h"

#include <gmock/gmock.h>

#include <vector>

#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

struct Device final : EventHandler {
    Device(int ownNumber, std::vector<int>& deletedDevices) : number(ownNumber), deleted(deletedDevices) {}
    ~Device() override { deleted.push_back(number); }

    void HandleEvent(platform::SocketHandle, EventMask) override {}
    platform::SocketHandle GetHandle() const override { return handle; }
    bool TryRetire() override { return !inUse; }
    using EventHandler::SetSweepable;

    int number;
    std::vector<int>& deleted;
    platform::SocketHandle handle = platform::kNoSocket;
    bool inUse = false;
};

class HandlerRepositoryTest : public testing::Test {
protected:
    static constexpr HandlerRepository::TimePoint kStart{1h};

    // Device n has the address n and the port 80.
    Device& add(int number) {
        auto device = std::make_unique<Device>(number, m_deleted);
        Device& added = *device;
        m_repository.Add({{static_cast<std::uint32_t>(number), 80}, std::move(device), kStart});
        return added;
    }

    // The devices that a sweep at this time deletes.
    std::vector<int> sweep(std::chrono::milliseconds time) {
        m_repository.Sweep(kStart + time);
        return std::exchange(m_deleted, {});
    }

    std::vector<int> m_deleted;
    HandlerRepository m_repository;
};

TEST_F(HandlerRepositoryTest, SweepsOneSilentDeviceAtATimeAndConnectedOnesLater) {
    const LogCapture log;
    add(1).handle = 7;
    add(2);
    add(3);

    EXPECT_THAT(sweep(10s), IsEmpty());
    EXPECT_THAT(sweep(10001ms), ElementsAre(2));
    EXPECT_THAT(sweep(10001ms), ElementsAre(3));
    EXPECT_THAT(sweep(20s), IsEmpty());
    EXPECT_THAT(sweep(20001ms), ElementsAre(1));
    EXPECT_EQ(log.count("Device does not respond to broadcast within 10s. Removing."), 2U);
    EXPECT_EQ(log.count("Device does not respond to broadcast within 20s. Removing."), 1U);
}

TEST_F(HandlerRepositoryTest, SparesDevicesThatReplyOrAreConnecting) {
    add(1).SetSweepable(false);
    add(2);
    add(3);
    EXPECT_TRUE(m_repository.Refresh({2, 80}, kStart + 55s));
    EXPECT_FALSE(m_repository.Refresh({3, 81}, kStart + 55s));

    EXPECT_THAT(sweep(60s), ElementsAre(3));
    EXPECT_THAT(sweep(60s), IsEmpty());
    m_repository.Clear();
    EXPECT_THAT(m_deleted, ElementsAre(1, 2));
}

TEST_F(HandlerRepositoryTest, LeavesAHandlerInUseToALaterSweep) {
    Device& busy = add(1);
    busy.inUse = true;
    add(2);

    m_repository.Remove(busy);
    EXPECT_THAT(sweep(11s), ElementsAre(2));

    // Its device is not found anew before its removal has been reported, and a reply does not save it.
    EXPECT_TRUE(m_repository.Refresh({1, 80}, kStart + 12s));
    busy.inUse = false;
    EXPECT_THAT(sweep(12s), ElementsAre(1));
}

}  // namespace
