/*
 * Checks a registry that finds a handler by the destination id of a message and can pass messages
 * without a handler on to a link. Handlers and links are added as plain pointers to objects on the
 * test's stack, which stay the test's own. The expectations set on the mocks fix what each
 * Dispatch answers, and the tests compare this with the result of the routing call.
 */
#include "protocol/universal_connection.h"

#include "protocol/mock_handler.h"
#include "support/log_capture.h"

namespace {

using testing::_;
using testing::Return;

class MockLink final : public IMessageLink {
public:
    E_LinkType GetLinkType() const override { return E_LinkType::LinkSPI; }
    std::string_view GetTypeName() const override { return "SPI"; }
    MOCK_METHOD(std::int32_t, Dispatch, (CLockedPtr<InternalMessage>), (override));
};

CLockedPtr<InternalMessage> messageTo(std::uint32_t destinationId) {
    return newInternalMessage({.DestinationId = destinationId, .LinkType = E_LinkType::LinkSPI});
}

TEST(UniversalConnection, KeepsOneHandlerForEachIdInAscendingOrder) {
    const LogCapture log;
    CUniversalConnection registry;
    MockHandler two(2), five(5), twenty(20), fiveAgain(5), zero(0);
    for (MockHandler* handler : {&twenty, &two, &five}) {
        EXPECT_TRUE(registry.AddHandler(handler));
    }
    // Refused are the same handler again, another one with the taken id 5, the id 0 and a null
    // pointer. The lookup below shows that the first handler for 5 stays.
    for (MockHandler* handler : {&five, &fiveAgain, &zero, static_cast<MockHandler*>(nullptr)}) {
        EXPECT_FALSE(registry.AddHandler(handler));
    }

    EXPECT_EQ(registry.FindHandler(5), &five);
    EXPECT_EQ(registry.FindHandler(4), nullptr);
    EXPECT_EQ(registry.GetAnswerTime(4, 1), -1);
    EXPECT_FALSE(registry.GetAnswerObject(4, 1));

    registry.LogHandlers();
    const std::string text = log.text();
    EXPECT_LT(text.find("Id = 2 (0x00000002)"), text.find("Id = 5 (0x00000005)"));
    EXPECT_LT(text.find("Id = 5 (0x00000005)"), text.rfind("Id = 20 (0x00000014)"));
    EXPECT_EQ(log.count("        Id = "), 3U);
}

TEST(UniversalConnection, RoutesToTheHandlerAndForwardsToTheLink) {
    const LogCapture log;
    CUniversalConnection registry;
    MockHandler handler(5);
    MockLink link;
    ASSERT_TRUE(registry.AddHandler(&handler));
    ASSERT_TRUE(registry.AddLink(&link));
    EXPECT_FALSE(registry.AddLink(&link));
    EXPECT_CALL(handler, Dispatch(_)).WillOnce(Return(0)).WillOnce(Return(-1));
    EXPECT_CALL(handler, Dispatch(_, &link)).WillOnce(Return(1));
    // Exactly one call is allowed, and the first message to 6 uses it up. The test would fail if
    // the -1 from handler 5 made its message go on to the link, or if the id 0 or a null message
    // were forwarded.
    EXPECT_CALL(link, Dispatch).WillOnce(Return(0));

    EXPECT_TRUE(registry.Route(messageTo(5)));
    EXPECT_FALSE(registry.RouteOrForward(messageTo(5)));
    EXPECT_TRUE(registry.Route(messageTo(5), &link));
    EXPECT_FALSE(registry.Route(messageTo(6)));
    EXPECT_TRUE(registry.RouteOrForward(messageTo(6)));
    EXPECT_FALSE(registry.RouteOrForward(messageTo(0)));
    EXPECT_FALSE(registry.RouteOrForward(nullptr));

    registry.LogLinks();
    EXPECT_TRUE(log.contains("        Type = SPI"));
    registry.RemoveLink(link);
    EXPECT_FALSE(registry.RouteOrForward(messageTo(6)));
}

}  // namespace
