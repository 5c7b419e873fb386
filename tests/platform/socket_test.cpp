/*
 * Sends UDP datagrams between two sockets on the loopback address and checks how a read reports
 * one that is larger than the buffer, one that fills it and an empty one. The socket layer is
 * started once for the suite. Reads do not block, so the fixture repeats them until something has
 * arrived.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "support/eventually.h"

namespace {

using platform::Socket;
using platform::SocketResult;
using Status = SocketResult::Status;

constexpr std::uint32_t kLoopback = 0x7F000001;

class SocketTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::startSockets()); }

    // The first read that finds something.
    static SocketResult receive(const Socket& socket, std::span<std::uint8_t> buffer) {
        // If nothing arrives in time, the caller gets this status back.
        SocketResult received{Status::WouldBlock};
        EXPECT_TRUE(eventually([&] {
            received = socket.receive(buffer);
            return received.status != Status::WouldBlock;
        }));
        return received;
    }
};

TEST_F(SocketTest, ADatagramThatDoesNotFitIsCutAndSaysSo) {
    Socket receiver;
    const std::uint16_t port = receiver.bindUdp(kLoopback).value();
    Socket sender;
    ASSERT_TRUE(sender.bindUdp(kLoopback));
    constexpr std::size_t kRoom = 168;
    // Holds 1 to 169, so no byte equals the zeros of a fresh buffer.
    std::vector<std::uint8_t> datagram(kRoom + 1);
    std::iota(datagram.begin(), datagram.end(), std::uint8_t{1});

    // What is cut off the first is gone, and the next is read whole.
    for (const std::size_t size : {kRoom + 1, kRoom, std::size_t{0}}) {
        ASSERT_EQ(sender.sendTo({kLoopback, port}, std::span(datagram).first(size)).status, Status::Done);
        std::vector<std::uint8_t> buffer(kRoom);
        const SocketResult received = receive(receiver, buffer);
        EXPECT_EQ(received.status, Status::Done) << size;
        // The counts are 168, 168 and 0. An empty datagram is a finished read and not the same as
        // finding nothing.
        EXPECT_EQ(received.count, std::min(size, kRoom)) << size;
        EXPECT_EQ(received.truncated, size > kRoom) << size;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + received.count, datagram.begin())) << size;
    }
}

}  // namespace
