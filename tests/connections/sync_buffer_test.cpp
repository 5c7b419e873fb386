#include "connections/sync_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SyncBuffer : public testing::Test {
protected:
    CSyncBuffer::SlotRef request(std::string_view addressedAs, const std::vector<std::string>& identifiers) {
        return m_buffer.Register(addressedAs, identifiers);
    }

    // Answers are told apart by their command ids.
    void deliver(std::string_view primary, std::uint32_t mark) {
        m_buffer.Deliver(primary, newInternalMessage({.CommandId = mark}));
    }

    std::uint32_t take(const CSyncBuffer::SlotRef& slot) {
        return InternalMessage::GetCommandId(m_buffer.Take(*slot).value());
    }

    CSyncBuffer m_buffer;
};

TEST_F(SyncBuffer, ASlowSenderKeepsItsOwnAnswer) {
    const auto first = request("A", {"A"});
    deliver("A", 1);
    const auto second = request("A", {"A"});
    deliver("A", 2);
    deliver("A", 3);

    // Giving an answer back must not hand it to the later request either.
    m_buffer.PutBack(*first, m_buffer.Take(*first).value());
    EXPECT_EQ(take(m_buffer.Find("A")), 3U);
    EXPECT_EQ(take(second), 2U);
    EXPECT_EQ(take(first), 1U);
    EXPECT_EQ(take(first), kNoCommandId);
}

TEST_F(SyncBuffer, TwoLinksToOneInstrumentKeepTheirAnswersApart) {
    request("4711", {"USB0", "4711"});
    request("TCPIP0", {"TCPIP0", "4711"});
    request("4711", {"USB0", "4711"});
    deliver("TCPIP0", 1);
    EXPECT_EQ(take(m_buffer.Find("TCPIP0")), 1U);

    request("TCPIP0", {"TCPIP0", "4711"});
    deliver("USB0", 2);
    deliver("TCPIP0", 3);
    EXPECT_EQ(take(m_buffer.Find("4711")), 2U);
}

TEST_F(SyncBuffer, TheSlotOfAConnectionThatIsGoneLastsUntilTheInstrumentIsAskedAgain) {
    request("4711", {"TCPIP0", "4711"});
    deliver("TCPIP0", 1);
    m_buffer.Abandon("TCPIP0", newInternalMessage({.CommandId = 2}));
    request("TCPIP1", {"TCPIP1", "4712"});
    EXPECT_EQ(take(m_buffer.Find("TCPIP0")), 1U);

    const auto returned = request("TCPIP2", {"TCPIP2", "4711"});
    EXPECT_EQ(m_buffer.Find("TCPIP0"), nullptr);
    EXPECT_EQ(m_buffer.Find("4711"), returned);
}

TEST_F(SyncBuffer, AnInterruptEndsLaterWaitsTooButLeavesAnAnswerThatCameFirst) {
    const auto answered = request("A", {"A"});
    deliver("A", 1);
    m_buffer.Interrupt();
    const auto late = request("B", {"B"});
    deliver("B", 2);

    EXPECT_EQ(take(answered), 1U);
    EXPECT_FALSE(m_buffer.PendingSize(*late));
    EXPECT_FALSE(m_buffer.Take(*late));
}

}  // namespace
