/*
 * Tests cloud devices through the library's own calls, against a simulated service and a simulated
 * instrument behind it. The fixture installs and chooses the "bench" certificate. A case then
 * usually registers devices with the service, hands their ids to the library and starts it, and
 * compares results and events with the requests that the service has recorded. A device "A"
 * appears to the host as "WS_A", and its traffic reaches m_instrument through a tunnel that
 * initConnection() opens.
 */
#include <array>
#include <vector>

#include "simulator/cloud_service.h"
#include "simulator/network_instrument.h"
#include "support/scratch_certificates.h"
#include "system/network.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Identity = sim::CloudService::Identity;

const sim::CloudReply kSilence{.manner = sim::CloudReply::Manner::Silence};
// Well below the 30 seconds after which a request gives up by itself.
constexpr auto kPromptly = 15s;
// WinHTTP under Wine reports several MiB more as written than the sockets of a tunnel hold.
constexpr std::size_t kMoreThanATunnelHolds = 3 * kMoreThanSocketsHold;

// Takes pointers rather than strings, so that a case can put a null entry into the list.
void setDevices(std::vector<const char*> ids) {
    setCloudDeviceListEx(ids.data(), static_cast<std::uint32_t>(ids.size()));
}

// The text returned on success is one character longer than the reported length, so that it
// includes the terminator. For "Dev7" that is five characters, and a terminator that was not
// written would show as '?'.
Reply discover(const char* serial, std::uint32_t size = 64) {
    std::string id(size, '?');
    std::uint32_t length = 0;
    const int result = discoverCloudDeviceId(serial, id.data(), size, &length);
    return {result, result == QOR_OK ? id.substr(0, length + 1) : ""};
}

class CloudTest : public SystemTest {
protected:
    CloudTest() {
        // The members exist before this body runs, so the service has already made the files that
        // are read here.
        installCertificates({"bench"});
        // The choice outlasts a case.
        EXPECT_EQ(setCloudDeviceCertificate("Bench"), QOR_OK);
    }

    static void start() {
        QOR_InitOptions options{};
        options.cloud = 1;
        ASSERT_EQ(init3("", "", &options, sizeof(options)), QOR_OK);
    }

    // The first poll comes at once, so a list that is set beforehand saves a wait.
    void startWithOpenTunnel() {
        // A failed ASSERT leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        m_service.add({"A", m_endpoint});
        setDevices({"A"});
        start();
        ASSERT_EQ(nextEvent(), added("WS_A"));
        ASSERT_EQ(initConnection("WS_A"), QOR_OK);
        ASSERT_TRUE(echoes("WS_A"));
    }

    // The order matters: the endpoint is taken from the instrument, and the service goes before
    // the instrument that it connects to.
    sim::NetworkInstrument m_instrument;
    const sim::Endpoint m_endpoint{m_instrument.address(), m_instrument.port()};
    sim::CloudService m_service;
};

// Follows one device through its whole life: found by serial number, authorised, listed once it is
// online, used, lost with its tunnel, found again and closed by the stop.
TEST_F(CloudTest, AHostFindsAuthorisesAndUsesADeviceThroughTheLossOfItsTunnel) {
    sim::CloudDevice device{.id = "Dev7", .instrument = m_endpoint, .serialNumber = "4711007"};
    device.statusFields += ",firmware_version=3.1,instrument_name=Far away";
    device.authorised = false;
    device.token = "s3cr3t t0k3n";
    // Leaves the first poll without a decision, so the authorisation has to ask again.
    device.undecidedPolls = 1;
    m_service.add(device);
    m_service.setOnline("Dev7", false);
    m_service.serveStatusVersion(2);
    start();

    EXPECT_EQ(discover("4711007"), answered(std::string("Dev7") + '\0'));
    EXPECT_EQ(requestCloudDeviceAuthorization("wr0ng t0k3n", "Dev7"), QOR_ERROR_ACCESS_BLOCKED_BY_USER);
    EXPECT_EQ(requestCloudDeviceAuthorization("s3cr3t t0k3n", "Dev7"), QOR_OK);
    // Named twice, the device must still be announced once. A second announcement would turn up in
    // place of the instrument's message below.
    setDevices({"Dev7", "Dev7"});
    // Without a poll having been made, the absence of the device from the list would prove
    // nothing.
    ASSERT_TRUE(eventually([&] { return !m_service.requests("/v2/status").empty(); }));
    EXPECT_THAT(instrumentList(), Not(HasSubstr("WS_Dev7")));

    m_service.setOnline("Dev7", true);
    ASSERT_EQ(nextEvent(), added("WS_Dev7"));
    for (const char* part : {"WS_Dev7", "4711007", "\"3.1\"", "Far away"}) {
        EXPECT_THAT(instrumentList(), HasSubstr(part));
    }
    EXPECT_EQ(connectionInfo("WS_Dev7"), "WS_Dev7\r\n");
    // Being listed does not open a tunnel; that takes initConnection().
    EXPECT_EQ(sendBin("WS_Dev7", "too early"), QOR_ERROR_CONNECTION);

    ASSERT_EQ(initConnection("WS_Dev7"), QOR_OK);
    EXPECT_THAT(sendReceive("WS_Dev7", command(sim::kMeasure)).bytes, HasSubstr("<MeasureValue"));
    // Nothing at all, one byte more than 80 KiB, and 1 MiB.
    for (const std::size_t size : {0, 81921, 1 << 20}) {
        const std::string bytes = sim::pattern(size);
        // Compared inside EXPECT_TRUE, so that a failure prints the size and not up to a MiB of
        // bytes.
        EXPECT_TRUE(sendReceiveBin("WS_Dev7", bytes, sim::kEcho, size + 1) == answered(bytes)) << size;
    }
    constexpr std::uint32_t kEvent = sim::kEventBit | 5;
    ASSERT_EQ(registerEventMessage(kEvent), QOR_OK);
    ASSERT_TRUE(m_instrument.sendEvent(kEvent, sim::binary("pressed")));
    EXPECT_EQ(nextEvent(), (Event{QOR_EVENT_INSTRUMENT_MESSAGE, "WS_Dev7", kEvent, "pressed"}));

    m_instrument.setFault(sim::Fault::HangUpMidFrame);
    EXPECT_THAT(sendReceive("WS_Dev7", command(sim::kMeasure)), FailedWith(QOR_ERROR_DISCONNECTED));
    EXPECT_EQ(nextEvent(), removed("WS_Dev7"));
    // The service still reports the device as online, so it is announced again without a new
    // device list.
    ASSERT_EQ(nextEvent(), added("WS_Dev7"));
    // Cleared before the tunnel is opened again, or the next answer would break off as well.
    m_instrument.setFault(sim::Fault::None);
    ASSERT_EQ(initConnection("WS_Dev7"), QOR_OK);
    EXPECT_TRUE(echoes("WS_Dev7"));

    // Counted beforehand, so that the check below is about the closure that the stop causes.
    const std::size_t closures = m_service.normalClosures("Dev7");
    EXPECT_EQ(deInit(), QOR_OK);
    EXPECT_TRUE(eventually([&] { return m_service.normalClosures("Dev7") == closures + 1; }));
    EXPECT_TRUE(m_instrument.waitUntilConnected(false));
    EXPECT_THAT(logText(), HasSubstr("QOR cloud identifier Dev7 added"));
    // Both tokens used above end in this part, so one search covers the refused and the accepted
    // one.
    EXPECT_THAT(logText(), Not(HasSubstr("t0k3n")));
}

TEST_F(CloudTest, BadArgumentsCauseNoRequest) {
    std::array<char, 8> id{};
    std::uint32_t length = 0;
    EXPECT_EQ(discover("1").result, QOR_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(requestCloudDeviceAuthorization("token", "A"), QOR_ERROR_NOT_INITIALIZED);
    start();

    EXPECT_EQ(discoverCloudDeviceId(nullptr, id.data(), id.size(), &length), QOR_ERROR_NULL_POINTER);
    EXPECT_EQ(discoverCloudDeviceId("1", nullptr, id.size(), &length), QOR_ERROR_NULL_POINTER);
    // A buffer of size 0 is reported like a missing one.
    EXPECT_EQ(discoverCloudDeviceId("1", id.data(), 0, &length), QOR_ERROR_NULL_POINTER);
    EXPECT_EQ(discoverCloudDeviceId("1", id.data(), id.size(), nullptr), QOR_ERROR_NULL_POINTER);
    EXPECT_EQ(requestCloudDeviceAuthorization(nullptr, "A"), QOR_ERROR_NULL_POINTER);
    EXPECT_EQ(requestCloudDeviceAuthorization("token", nullptr), QOR_ERROR_NULL_POINTER);
    EXPECT_EQ(setCloudDeviceCertificate(nullptr), QOR_ERROR_NULL_POINTER);
    EXPECT_EQ(setCloudDeviceCertificate(""), QOR_ERROR_INVALID_PARAMETER);
    // An id becomes part of a request's path, where characters such as '/' and '?' have a meaning
    // of their own.
    for (const char* name : {"", "1-2", "../A", "A?x", "A B", "\xC3\xA4"}) {
        EXPECT_EQ(discover(name).result, QOR_ERROR_INVALID_PARAMETER) << name;
        EXPECT_EQ(requestCloudDeviceAuthorization("token", name), QOR_ERROR_INVALID_PARAMETER) << name;
    }
    // Apart from the empty one, each holds a control character; 0x7F counts as one too.
    for (const char* token : {"", "a\r\nX-Other: b", "a\tb", "a\x7F"}) {
        EXPECT_EQ(requestCloudDeviceAuthorization(token, "A"), QOR_ERROR_INVALID_PARAMETER) << token;
    }
    // No device list is set, so there are no status polls either that could appear here.
    EXPECT_THAT(m_service.requests(), IsEmpty());

    m_service.add({.id = "ABCD", .serialNumber = "1"});
    // "ABCD" needs five bytes with its terminator: four are too few, five are just enough.
    EXPECT_EQ(discover("1", 4).result, QOR_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(discover("1", 5).result, QOR_OK);
}

TEST_F(CloudTest, TheHostChoosesTheCertificateAndAFailedLookupLastsUntilTheNextStart) {
    m_service.add({.id = "A", .serialNumber = "1"});
    start();
    // "Office" is not installed yet. The name is chosen all the same, so the discovery that
    // follows fails for want of it.
    EXPECT_EQ(setCloudDeviceCertificate("Office"), QOR_ERROR_CERTIFICATE_NOT_FOUND);
    EXPECT_EQ(discover("1").result, QOR_ERROR_CERTIFICATE_NOT_FOUND);

    installCertificates({"bench", "office", "retired"});
    EXPECT_EQ(setCloudDeviceCertificate("Retired"), QOR_ERROR_CERTIFICATE_EXPIRED);
    EXPECT_EQ(setCloudDeviceCertificate("Office"), QOR_OK);
    // The choice has just succeeded with the new certificates in place, but requests keep the
    // failed lookup until the library is started again.
    EXPECT_EQ(discover("1").result, QOR_ERROR_CERTIFICATE_NOT_FOUND);

    ASSERT_EQ(deInit(), QOR_OK);
    start();
    EXPECT_EQ(discover("1").result, QOR_OK);
    // A single request in the whole case: the two failed discoveries never reached the service.
    EXPECT_THAT(m_service.requests(), testing::ElementsAre(testing::Field(&sim::CloudRequest::client, "Office")));
}

TEST_F(CloudTest, NothingIsSentToAServiceWithABadCertificate) {
    ASSERT_NO_FATAL_FAILURE(startWithOpenTunnel());
    // The device stays listed, so initConnection() below has to open a new tunnel and meets the
    // service's new identity.
    ASSERT_EQ(deinitConnection("WS_A"), QOR_OK);
    const std::pair<Identity, int> cases[] = {{Identity::Untrusted, QOR_ERROR_CERTIFICATE_AUTHORITY},
                                              {Identity::Expired, QOR_ERROR_CERTIFICATE_EXPIRED},
                                              {Identity::Misnamed, QOR_ERROR_GENERIC}};
    for (const auto& [identity, reason] : cases) {
        const int result = kRefusalsTellTheirReason ? reason : QOR_ERROR_GENERIC;
        m_service.present(identity);
        EXPECT_EQ(discover("1").result, result);
        EXPECT_EQ(requestCloudDeviceAuthorization("token", "A"), result);
        EXPECT_EQ(initConnection("WS_A"), result);
    }
    EXPECT_THAT(m_service.requests("/v1/discover"), IsEmpty());
    // This one is the tunnel that startWithOpenTunnel() opened while the certificate was still
    // good.
    EXPECT_EQ(m_service.requests("/v0").size(), 1U);
}

TEST_F(CloudTest, TheDeviceListEndsAtANullEntryAndGoesWithTheStop) {
    m_service.add({"A"});
    m_service.add({"B"});
    setDevices({"A", nullptr, "B"});
    // An empty list does not replace the one before: the start below still finds A.
    setDevices({});
    start();
    ASSERT_EQ(nextEvent(), added("WS_A"));
    // Had the list gone on after the null entry, B would have been asked for as well.
    EXPECT_EQ(m_service.requests().back().path, "/v1/status/device/A");

    ASSERT_EQ(deInit(), QOR_OK);
    start();
    // An empty Event means that none came within the second. The list was not set again, so
    // nothing is polled.
    EXPECT_EQ(nextEvent(QOR_EVENT_ALL, 1s), Event{});
}

TEST_F(CloudTest, ASilentTunnelCanBeClosedAndOpenedAgain) {
    ASSERT_NO_FATAL_FAILURE(startWithOpenTunnel());
    // From here on the service's end of the tunnel no longer responds, so closing cannot depend on
    // its answer.
    m_service.freezeTunnels("A");
    const Stopwatch watch;
    EXPECT_EQ(deinitConnection("WS_A"), QOR_OK);
    EXPECT_LT(watch.elapsed(), kPromptly);
    ASSERT_EQ(initConnection("WS_A"), QOR_OK);
    EXPECT_TRUE(echoes("WS_A"));
}

TEST_F(CloudTest, StoppingEndsEveryCallThatWaitsForTheService) {
    m_service.add({"A", m_endpoint});
    m_service.add({"B"});
    m_service.add({.id = "Undecided", .undecidedPolls = sim::kAlways});
    setDevices({"A", "B"});
    start();
    // Both announcements are awaited before the service falls silent, because a silent status poll
    // would announce nobody.
    ASSERT_EQ(nextEvent(), added("WS_A"));
    ASSERT_EQ(nextEvent(), added("WS_B"));
    ASSERT_EQ(initConnection("WS_A"), QOR_OK);

    m_service.freezeTunnels("A");
    // The prefix covers status polls and discoveries alike.
    m_service.script("/v1", kSilence, sim::kAlways);
    m_service.script("/v0/device/B", kSilence);
    // Lets the wait below recognise a status poll that began after this point.
    const std::size_t polls = m_service.requests("/v1/status").size();
    auto sending = inBackground([] {
        const std::string flood(kMoreThanATunnelHolds, 'x');
        int result = QOR_ERROR_UNKNOWN_DESTINATION;
        // That is the result while isBusy() below has the connection.
        while (result == QOR_ERROR_UNKNOWN_DESTINATION) {
            result = sendBin("WS_A", flood);
        }
        return result;
    });
    auto opening = inBackground([] { return initConnection("WS_B"); });
    auto discovering = inBackground([] { return discover("1").result; });
    auto authorising = inBackground([] { return requestCloudDeviceAuthorization("token", "Undecided"); });
    // Stops only once each call is under way. The undecided device must have been asked for more
    // than once, which shows that its authorisation is polling.
    EXPECT_TRUE(eventually([&] {
        return isBusy("WS_A") != 0 && m_service.requests("/v1/status").size() > polls &&
               !m_service.requests("/v0/device/B").empty() && !m_service.requests("/v1/discover").empty() &&
               m_service.requests("/v0/device/Undecided").size() > 1;
    }));

    const Stopwatch watch;
    EXPECT_EQ(deInit(), QOR_OK);
    EXPECT_LT(watch.elapsed(), kPromptly);
    // The send was cut off while writing, and the other three while they waited for a reply, hence
    // the different results.
    EXPECT_EQ(sending.get(), QOR_ERROR_SEND_FAILED);
    for (std::future<int>* call : {&opening, &discovering, &authorising}) {
        EXPECT_EQ(call->get(), QOR_ERROR_CANCELLED);
    }
}

}  // namespace
}  // namespace host
