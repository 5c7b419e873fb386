#include "connections/tcp/discovery.h"

#include <gmock/gmock.h>

#include "simulator/network_instrument.h"

namespace {

using namespace std::string_view_literals;

std::string replyOf(const sim::Identity& identity) {
    return sim::discoveryReply(identity, {{192, 168, 1, 20}, 6001});
}

std::optional<T_DiscoveryReply> parse(std::string_view datagram) {
    return parseDiscoveryReply(asBytes(datagram));
}

TEST(Discovery, QueryNamesTheReplyPort) {
    EXPECT_EQ(asText(makeDiscoveryQuery(50000)), "QORQUERY\0\0\0\0\0\0\0\0\0\0\x01\0\x50\xC3"sv);
}

TEST(Discovery, ExtendedFieldsCountOnlyWithTheirMark) {
    std::string datagram = replyOf({.serialNumber = "S1",
                                    .firmwareVersion = "1.2",
                                    .name = "Lab",
                                    .internalNumber = -17,
                                    .catalogNumber = 0x80000001,
                                    .family = 200,
                                    .subfamily = 3,
                                    .appType = 4,
                                    .useTls = 1,
                                    .mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE}});
    T_DiscoveryReply expected{{0xC0A80114, 6001},
                              "S1",
                              "00:1A:2B:3C:4D:FE",
                              {"1.2", "-17", 200, 3, 0x80000001, 4, "192.168.1.20", true, "Lab"}};
    EXPECT_EQ(parse(datagram), expected);

    datagram[49] = '\xAA';
    expected.info = {"1.2", "", 200, 3, 0, kNoAppType, "192.168.1.20", true, ""};
    EXPECT_EQ(parse(datagram), expected);
}

TEST(Discovery, TextsEndWithTheirFieldOrTheDatagram) {
    const std::string tooLong(100, 'x');
    const std::string datagram = replyOf({.serialNumber = tooLong, .firmwareVersion = tooLong, .name = tooLong});

    const T_DiscoveryReply whole = parse(datagram + "beyond the reply").value();
    EXPECT_EQ(whole.serialNumber, tooLong.substr(0, 17));
    EXPECT_EQ(whole.info.FirmwareVersion, tooLong.substr(0, 32));
    EXPECT_EQ(whole.info.InstrumentName, tooLong.substr(0, 64));

    const T_DiscoveryReply cut = parse(datagram.substr(0, 35)).value();
    EXPECT_EQ(cut.serialNumber, "xxx");
    EXPECT_EQ(cut.info.FamilyType, 0U);
}

TEST(Discovery, TheWholeMagicIsRequired) {
    std::string datagram = replyOf({});
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse(datagram.substr(0, 12)));
    datagram[12] = 't';
    EXPECT_FALSE(parse(datagram));
}

}  // namespace
