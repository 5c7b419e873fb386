#include "connections/event_message_handler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::uint32_t kEventId = kEventCommandBit | 5;

template <char Mark>
void note(void* calls, const CLockedPtr<InternalMessage>&, std::string_view identifier) {
    static_cast<std::string*>(calls)->append(1, Mark).append(identifier);
}

TEST(EventMessageHandler, CallsEachHandlerOnceAndInOrderForRegisteredIdsOnly) {
    CEventMessageHandler dispatcher;
    std::string calls;
    const auto callsFor = [&](std::uint32_t commandId) {
        dispatcher.Dispatch(newInternalMessage({.CommandId = commandId}), "0");
        return std::exchange(calls, {});
    };
    EXPECT_TRUE(dispatcher.AddHandler(&note<'b'>, &calls));
    EXPECT_TRUE(dispatcher.AddHandler(&note<'a'>, &calls));
    EXPECT_FALSE(dispatcher.AddHandler(&note<'b'>, &calls));
    EXPECT_EQ(callsFor(kEventId), "");

    EXPECT_TRUE(dispatcher.AddEventId(kEventId));
    EXPECT_FALSE(dispatcher.AddEventId(kEventId));
    EXPECT_EQ(callsFor(kEventId), "b0a0");
    EXPECT_EQ(callsFor(kEventId & ~kEventCommandBit), "");

    EXPECT_FALSE(dispatcher.RemoveHandler(&note<'b'>, nullptr));
    EXPECT_TRUE(dispatcher.RemoveHandler(&note<'b'>, &calls));
    EXPECT_EQ(callsFor(kEventId), "a0");

    EXPECT_TRUE(dispatcher.RemoveEventId(kEventId));
    EXPECT_FALSE(dispatcher.RemoveEventId(kEventId));
    EXPECT_EQ(callsFor(kEventId), "");
}

}  // namespace
