#include "system/host.h"

// No stand-in is linked here, so the library meets the machine's own USB, or its lack of any.
// No instrument may be plugged in.
namespace {

using OwnBusTest = host::SystemTest;

TEST_F(OwnBusTest, StartsAndListsNothing) {
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
        EXPECT_THAT(host::instrumentList(), testing::Not(testing::HasSubstr("USB")));
        ASSERT_EQ(deInit(), QOR_OK);
    }
    EXPECT_THAT(host::logText(), testing::HasSubstr("ndev 0, mask 0"));
}

}  // namespace
