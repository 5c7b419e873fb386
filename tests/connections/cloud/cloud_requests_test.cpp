#include "connections/cloud/cloud_requests.h"

#include "connections/cloud/cloud_fixture.h"
#include "support/scratch.h"
#include "support/stopwatch.h"

namespace {

using namespace std::chrono_literals;
using CloudRequestsTest = CloudTest;

// The first call decides for a whole process, so this needs a new one.
TEST(CloudHostDeathTest, AVariableThatIsNoHostNameIsIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [] {
        setEnvironment("QOR_RNX_DOMAIN_NAME", "example.invalid/path");
        const bool isDefault = GetCloudDomainName() == settings::kCloudHost;
        std::filesystem::remove_all(applicationFolder().parent_path());
        std::_Exit(isDefault ? EXIT_SUCCESS : EXIT_FAILURE);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(EXIT_SUCCESS), "");
}

TEST_F(CloudRequestsTest, TheHostIsReadOnce) {
    ASSERT_EQ(GetCloudDomainName(), m_service.host());
    setEnvironment("QOR_RNX_DOMAIN_NAME", "elsewhere.invalid");
    EXPECT_EQ(GetCloudDomainName(), m_service.host());
    setEnvironment("QOR_RNX_DOMAIN_NAME", m_service.host());
}

TEST_F(CloudRequestsTest, DiscoveryTakesTheFirstLineWithAnId) {
    const struct {
        sim::CloudReply reply;
        E_Error result;
        const char* id;
    } cases[] = {
        {{200, "x=1\nid=a=b\nid=\nidle=2\nid=ABC\nid=DEF"}, E_Error::Ok, "ABC"},
        {{200, "x=1\n"}, E_Error::ObjectNotFound, ""},
        {{404, "id=ABC"}, E_Error::ObjectNotFound, ""},
        {{403, "id=ABC"}, E_Error::HttpForbidden, ""},
        {{200, "id=AB", Manner::CutBody}, E_Error::Connection, ""},
    };
    for (const auto& [reply, result, expectedId] : cases) {
        m_service.script("/v1/discover/device/42", reply);
        std::string id;
        EXPECT_EQ(discoverCloudDevice("42", id, {}), result) << reply.body;
        EXPECT_EQ(id, expectedId);
    }
}

TEST_F(CloudRequestsTest, TheStatusDecidesAnAuthorization) {
    const std::pair<sim::CloudReply, E_Error> cases[] = {
        {{200, "cut", Manner::CutBody}, E_Error::Ok},
        {{403}, E_Error::AccessBlockedByUser},
        {{404}, E_Error::ObjectNotFound},
        {{503}, E_Error::HttpServiceUnavailable},
    };
    for (const auto& [reply, result] : cases) {
        m_service.script("/v0/device/D/proxy/", reply);
        EXPECT_EQ(authorizeCloudDevice("D", "token", {}), result) << reply.status;
    }
    EXPECT_EQ(m_service.requests().size(), std::size(cases));
}

TEST_F(CloudRequestsTest, AnAuthorizationAsksAgainUntilItIsDecidedOrTimeIsUp) {
    m_service.add({.id = "Slow", .undecidedPolls = 2});
    Stopwatch watch;
    EXPECT_EQ(authorizeCloudDevice("Slow", "token", {}), E_Error::Ok);
    EXPECT_GE(watch.elapsed(), 790ms);
    EXPECT_EQ(m_service.requests().size(), 3U);

    m_service.add({.id = "Never", .undecidedPolls = sim::kAlways});
    watch = {};
    EXPECT_EQ(authorizeCloudDevice("Never", "token", {}, 1s), E_Error::AccessBlockedByUser);
    EXPECT_GE(watch.elapsed(), 1s);
}

}  // namespace
