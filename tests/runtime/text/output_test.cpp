#include "runtime/text/output.h"

#include <gmock/gmock.h>

#include <random>

#include "runtime/text/crc16.h"

using testing::ElementsAre;
using namespace std::string_view_literals;

namespace {

std::uint16_t bitwiseCrc(ByteSpan bytes) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            crc = static_cast<std::uint16_t>((crc << 1) ^ ((crc >> 15 ^ byte >> bit) & 1 ? 0x1021 : 0));
        }
    }
    return crc;
}

TEST(Crc16, GivesThePublishedCheckValues) {
    CCrc16Qor xmodem;
    EXPECT_EQ(xmodem.Update(asBytes("123456789")), 0x31C3);
    xmodem.UpdateByte(0x31);
    EXPECT_EQ(xmodem.UpdateByte(0xC3), 0);

    CCrc16 genibus(0x1021, 0xFFFF, true);
    genibus.Update(asBytes("abc"));
    genibus.Reset();
    genibus.Update(asBytes("1234"));
    genibus.Update(asBytes("56789"));
    EXPECT_EQ(genibus.GetValue(), 0xD64E);
}

TEST(Crc16, DoesNotDependOnWhereTheInputIsCut) {
    std::vector<std::uint8_t> bytes(700);
    std::generate(bytes.begin(), bytes.end(), std::minstd_rand());
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        CCrc16Qor crc;
        crc.Update(ByteSpan(bytes).first(cut));
        ASSERT_EQ(crc.Update(ByteSpan(bytes).subspan(cut)), bitwiseCrc(bytes)) << cut;
    }
}

class Sinks : public testing::Test {
protected:
    static bool send(void* context, ByteSpan bytes) {
        auto& self = *static_cast<Sinks*>(context);
        self.m_sent.emplace_back(asText(bytes));
        return self.m_sent.size() != self.m_failingCall;
    }

    std::vector<std::string> m_sent;
    std::size_t m_failingCall = 0;
    CCrc16Qor m_crc;
    char m_chunk[4] = {'?', '?', '?', '?'};
};

TEST_F(Sinks, AFullChunkLeavesWithTheNextByteAndTheLastOnFlush) {
    CConstStringBuffer sink(this, send, m_chunk, &m_crc);
    EXPECT_TRUE(sink.Write("1234"));
    EXPECT_THAT(m_sent, ElementsAre());
    EXPECT_TRUE(sink.Write("56789") && sink.Flush() && sink.Flush());
    EXPECT_THAT(m_sent, ElementsAre("1234", "5678", "9"));
    EXPECT_EQ(m_crc.GetValue(), 0x31C3);
}

TEST_F(Sinks, AFailedSendEndsTheWriteAndKeepsTheChunk) {
    m_failingCall = 2;
    CConstStringBuffer sink(this, send, m_chunk, nullptr);
    EXPECT_FALSE(sink.Write("aaaabbbbcccc"));
    EXPECT_TRUE(sink.Flush());
    EXPECT_THAT(m_sent, ElementsAre("aaaa", "bbbb", "bbbb"));
    EXPECT_FALSE(sink.WriteBytes(nullptr, 1));
}

TEST_F(Sinks, WithoutASendFunctionTheChunkIsTheResult) {
    CConstStringBuffer sink(nullptr, nullptr, m_chunk, nullptr);
    EXPECT_TRUE(sink.Write("ab") && sink.Flush());
    EXPECT_STREQ(m_chunk, "ab");
    EXPECT_TRUE(sink.Write("cde"));
    EXPECT_STREQ(m_chunk, "e");
}

TEST_F(Sinks, TheSenderHandsOnTheWholeTextAtEachFlush) {
    CStringSender sink(this, send, 2, &m_crc);
    EXPECT_TRUE(sink.Flush() && sink.Write("ab\0c"sv) && sink.Flush());
    EXPECT_EQ(m_crc.GetValue(), bitwiseCrc(asBytes("ab\0c"sv)));
    EXPECT_TRUE(sink.Flush());
    EXPECT_THAT(m_sent, ElementsAre("", "ab\0c"sv, "ab\0c"sv));
    EXPECT_EQ(sink.GetText(), "ab");
}

}  // namespace
