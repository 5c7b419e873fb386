#include "connections/cloud/websocket_ports.h"

#include <mutex>

#include "connections/cloud/cloud_fixture.h"
#include "connections/universal_connections.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Key;
using Texts = std::vector<std::string>;

constexpr std::uint32_t kQuickPollMs = 20;

// Notes "+" or "-" and the identifier, and for an arrival the serial number that the registry has by then.
class Reports : public CPorts::T_InstrumentChangedHandler {
public:
    void onInstrumentChanged(void*, E_InstrumentChange change, std::string_view identifier) override {
        std::string report = (change == E_InstrumentChange::Attached ? "+" : "-") + std::string(identifier);
        if (const auto connection = g_rtSys->getUniversalConnections()->Find(identifier)) {
            report += ' ' + connection->GetSerialNumber();
        }
        const std::lock_guard lock(m_mutex);
        m_reports.push_back(report);
    }

    // Waits for `count` reports, and takes all that there are.
    Texts take(std::size_t count) {
        EXPECT_TRUE(eventually([&] {
            const std::lock_guard lock(m_mutex);
            return m_reports.size() >= count;
        }));
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_reports, {});
    }

private:
    std::mutex m_mutex;
    Texts m_reports;
};

class WebsocketPortsTest : public CloudTest {
protected:
    void watch(const Texts& ids) {
        ASSERT_TRUE(CWebsocketPorts::SetDeviceList(ids));
        if (!m_ports->isStarted()) {
            m_ports->SetInstrumentChangedHandler(&m_reports, nullptr);
            m_ports->start();
        }
    }

    // Returns when a poll that began after the call is over.
    void awaitPoll() { ASSERT_TRUE(waitForRequests("/v1/status", m_service.requests("/v1/status").size() + 3)); }

    Texts paths() {
        Texts paths;
        for (const sim::CloudRequest& request : m_service.requests()) {
            paths.push_back(request.path);
        }
        return paths;
    }

    CUniversalConnections& m_registry = *g_rtSys->getUniversalConnections();
    Reports m_reports;
    std::optional<CWebsocketPorts> m_ports{std::in_place, m_registry, allInstrumentFilters(), kQuickPollMs};
};

TEST_F(WebsocketPortsTest, ProbesTheStatusVersionUntilTheServiceHasToldIt) {
    m_service.add({"A"});
    m_service.add({"B"});
    m_service.serveStatusVersion(2);
    m_service.script("/", {503});
    const Texts ids = {"A", "B"};

    EXPECT_THAT(m_ports->QueryStatus({}), IsEmpty());
    EXPECT_THAT(m_ports->QueryStatus(ids), IsEmpty());
    EXPECT_THAT(m_ports->QueryStatus(ids), ElementsAre(Key("A"), Key("B")));
    EXPECT_THAT(m_ports->QueryStatus(ids), ElementsAre(Key("A"), Key("B")));
    EXPECT_THAT(paths(), ElementsAre("/v1/status/device/A", "/v1/status/device/A", "/v2/status/device/A,B",
                                     "/v2/status/device/A,B"));
}

TEST_F(WebsocketPortsTest, BatchesIdsPassesOverOverlongOnesAndStopsAtAFailure) {
    const std::string prefix = "/v1/status/device/";
    const std::string a(740, 'a'), b(740, 'b'), d(1480, 'd'), overlong(1481, 'x');
    for (const std::string& id : {a, b, std::string("c"), d}) {
        m_service.add({id});
    }
    const Texts ids = {overlong, a, b, "c", overlong, d};

    EXPECT_THAT(m_ports->QueryStatus(ids), ElementsAre(Key(a), Key(b), Key("c"), Key(d)));
    EXPECT_THAT(paths(), ElementsAre(prefix + a, prefix + a + ',' + b, prefix + 'c', prefix + d));

    for (const sim::CloudReply& failure : {sim::CloudReply{500, "id=c,online=1,x"}, sim::CloudReply{200}}) {
        m_service.script(prefix + 'c', failure);
        EXPECT_THAT(m_ports->QueryStatus(ids), ElementsAre(Key(a), Key(b)));
    }
}

TEST_F(WebsocketPortsTest, FollowsTheStatusAndTheHostsList) {
    m_service.add({.id = "A", .serialNumber = "11"});
    m_service.add({.id = "B", .serialNumber = "22"});
    m_service.setOnline("B", false);
    watch({"", "A", "B-2", "A", "B"});
    awaitPoll();
    EXPECT_THAT(m_reports.take(1), ElementsAre("+WS_A 11"));
    EXPECT_EQ(m_log.count("Found invalid device identifier: "), 2U);

    // Neither a failed poll nor the same list again touches a connection.
    m_service.script("/", {503});
    m_service.script("/", {200, "id=Other,online=0,x"});
    watch({"A", "B"});
    awaitPoll();
    m_service.setOnline("B", true);
    EXPECT_THAT(m_reports.take(1), ElementsAre("+WS_B 22"));

    m_service.setOnline("A", false);
    EXPECT_THAT(m_reports.take(1), ElementsAre("-WS_A"));
    EXPECT_TRUE(m_log.contains("Cloud device A is removed (not connected)"));
    m_service.setOnline("A", true);
    EXPECT_THAT(m_reports.take(1), ElementsAre("+WS_A 11"));

    watch({"B"});
    EXPECT_THAT(m_reports.take(1), ElementsAre("-WS_A"));
    m_ports.reset();
    EXPECT_THAT(m_reports.take(1), ElementsAre("-WS_B"));
}

TEST_F(WebsocketPortsTest, AFilteredDeviceGetsAnotherChanceOnlyWithANewList) {
    m_service.add({.id = "A", .statusFields = "family_type=9999"});
    watch({"A"});
    ASSERT_TRUE(m_log.waitFor("Removed unauthorized websocket device from list A"));
    m_service.add({"A"});
    awaitPoll();
    EXPECT_THAT(m_reports.take(0), IsEmpty());

    watch({"A"});
    EXPECT_THAT(m_reports.take(1), ElementsAre("+WS_A 1000001"));
    EXPECT_EQ(m_log.count("Removed unauthorized"), 1U);
}

TEST_F(WebsocketPortsTest, AFailedOpeningLeavesTheConnectionClosed) {
    const std::string longest(469, 'a'), overlong(470, 'b');
    m_service.add({longest});
    m_service.add({overlong});
    m_service.add({.id = "Refused", .authorised = false});
    watch({longest, overlong, "Refused"});
    m_reports.take(3);

    EXPECT_EQ(m_registry.InitConnection("WS_" + overlong), E_Error::InvalidParameter);
    EXPECT_EQ(m_registry.DeinitConnection("WS_" + overlong), E_Error::Connection);
    EXPECT_THAT(m_service.requests("/v0"), IsEmpty());
    EXPECT_EQ(m_registry.InitConnection("WS_Refused"), E_Error::HttpForbidden);
    EXPECT_EQ(m_registry.DeinitConnection("WS_Refused"), E_Error::Connection);
    EXPECT_TRUE(m_log.contains("to websocket for identifier: Refused. Error 1603."));
    EXPECT_EQ(m_registry.InitConnection("WS_" + longest), E_Error::Ok);
}

TEST_F(WebsocketPortsTest, OnlyALostTunnelReplacesItsConnection) {
    m_service.add({"A"});
    watch({"A"});
    m_reports.take(1);
    constexpr std::size_t kRounds = 10;
    for (std::size_t round = 0; round < kRounds; ++round) {
        ASSERT_EQ(m_registry.InitConnection("WS_A"), E_Error::Ok);
        ASSERT_EQ(m_registry.InitConnection("WS_A"), E_Error::Ok);
        ASSERT_EQ(m_registry.DeinitConnection("WS_A"), E_Error::Ok);
    }
    awaitPoll();
    EXPECT_THAT(m_reports.take(0), IsEmpty());
    EXPECT_EQ(m_service.requests("/v0").size(), kRounds);

    ASSERT_EQ(m_registry.InitConnection("WS_A"), E_Error::Ok);
    m_service.closeTunnels("A");
    EXPECT_THAT(m_reports.take(2), ElementsAre("-WS_A", "+WS_A 1000001"));
    EXPECT_TRUE(m_log.contains("Connection: Websocket identifer A. Websocket closed"));
    EXPECT_TRUE(m_log.contains("Cloud device A is removed (disconnected)"));

    ASSERT_EQ(m_registry.InitConnection("WS_A"), E_Error::Ok);
    m_service.dropTunnels("A");
    EXPECT_THAT(m_reports.take(2), ElementsAre("-WS_A", "+WS_A 1000001"));
    EXPECT_TRUE(m_log.contains("Connection: Websocket identifer A error. Error code: -1"));
}

TEST_F(WebsocketPortsTest, NewConnectionsPresentTheCertificateThatWasSetForThem) {
    installCertificates({"bench", "office"});
    ASSERT_EQ(setDefaultCertificate(bySubject("Bench1")), E_Error::Ok);
    EXPECT_TRUE(CWebsocketPorts::SetCertificateDescriptor(bySubject("Office")));
    m_service.add({"A"});
    watch({"A"});
    m_reports.take(1);
    EXPECT_TRUE(CWebsocketPorts::SetCertificateDescriptor({}));

    ASSERT_EQ(m_registry.InitConnection("WS_A"), E_Error::Ok);
    EXPECT_EQ(m_service.requests("/v0").at(0).client, "Office");
    EXPECT_EQ(m_service.requests("/v1").at(0).client, "Bench1");
}

}  // namespace
