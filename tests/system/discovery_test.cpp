#include <functional>
#include <thread>

#include "system/network.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

using Discovery = SystemTest;

int connectionNumber(const std::string& identifier) {
    return std::stoi(identifier.substr(std::string_view("TCPIP").size()));
}

TEST_F(Discovery, AnInstrumentIsCompleteFromTheMomentItIsListed) {
    const sim::NetworkInstrument instrument({.serialNumber = "SN-42", .name = "Lab <2>"});
    const std::string address = sim::toText(instrument.address());
    startOnNetwork({instrument.address()});

    std::string list;
    for (const Stopwatch watch; list.find("<Instrument ") == std::string::npos && watch.elapsed() < kPatience;) {
        list = instrumentList();
    }
    const std::string id = awaitInstruments(1).front();
    EXPECT_THAT(list,
                HasSubstr("<Instrument Name=\"" + id + "\" Identifier=\"" + id +
                          R"(" SerialNumber="SN-42" InternalNumber="4711" LinkType="4" FirmwareVersion="2.4.1.0")" +
                          " FamilyType=\"" + std::to_string(instrument.identity().family) +
                          R"(" SubfamilyType="2" CatalogNumber="6800" AppType="1" IPAddress=")" + address +
                          R"(" UseTLS="0" InstrumentName="Lab &lt;2&gt;" />)"));
    EXPECT_EQ(connectionInfo(id), id + "\r\nSN-42\r\n" + address + "\r\n02:1A:2B:3C:4D:5E\r\n");

    EXPECT_EQ(sendReceiveBin(id, "not open").result, QOR_ERROR_CONNECTION);
    ASSERT_EQ(initConnection("SN-42"), QOR_OK);
    for (const std::string& name : std::vector<std::string>{id, "SN-42", address, "02:1A:2B:3C:4D:5E"}) {
        EXPECT_TRUE(echoes(name));
    }
}

TEST_F(Discovery, OnlyTheFirstReplyOfAServedInstrumentMakesAConnection) {
    // Windows reports the query to a vacant address as an error of the next read.
    Impostor impostor;
    startOnNetwork({sim::nextLoopbackAddress(), impostor.address()});
    const auto replyOf = [](const sim::Identity& identity, std::uint16_t port) {
        return sim::discoveryReply(identity, {{192, 0, 2, 7}, port});
    };

    impostor.reply("");
    impostor.reply("QORINSTRUMEN");
    impostor.reply("X" + replyOf({.serialNumber = "shifted"}, 1));
    impostor.reply(replyOf({.serialNumber = "foreign", .family = 0xEE}, 2));
    impostor.reply(replyOf({.serialNumber = "long"}, 3) + "x");
    impostor.reply(replyOf({.serialNumber = "whole"}, 3));
    impostor.reply(replyOf({.serialNumber = "again"}, 3));
    impostor.reply(replyOf({.serialNumber = "short", .extended = false}, 4).substr(0, 104));

    // The address in a reply is believed, whoever sent it.
    const std::vector<std::string> found = awaitInstruments(2);
    EXPECT_THAT(connectionInfo(found[0]), HasSubstr("\r\nwhole\r\n192.0.2.7\r\n"));
    EXPECT_THAT(connectionInfo(found[1]), HasSubstr("\r\nshort\r\n"));
    EXPECT_EQ(connectionNumber(found[1]), connectionNumber(found[0]) + 1);
    EXPECT_THAT(instrumentList(), HasSubstr(R"(CatalogNumber="0" AppType="-1")"));
}

TEST_F(Discovery, QueriesKeepTheirRhythmWhateverTheHostDoes) {
    sim::NetworkInstrument instrument;
    startAndOpen({&instrument});
    const std::string id = identifierOf(instrument);

    const auto expectRhythmWhile = [&](const std::function<void()>& action) {
        // The first of these queries may be on its way already. The second and the fourth are two seconds apart.
        const Stopwatch watch;
        const std::size_t last = instrument.queryCount() + 4;
        ASSERT_TRUE(eventually([&] {
            action();
            return instrument.queryCount() >= last;
        }));
        EXPECT_GE(watch.elapsed(), 2s);
    };
    expectRhythmWhile([&] {
        EXPECT_EQ(deinitConnection(id.c_str()), QOR_OK);
        EXPECT_EQ(initConnection(id.c_str()), QOR_OK);
        std::this_thread::sleep_for(20ms);
    });
    expectRhythmWhile([&] { EXPECT_TRUE(echoes(id)); });
}

TEST_F(Discovery, TheAddressListIsReplacedAtOnceAndEndsWithTheRun) {
    const sim::NetworkInstrument first;
    const sim::NetworkInstrument second;
    startOnNetwork({first.address()});
    const std::string firstId = awaitInstruments(1).front();

    setIPAddressRange(second.address().data());
    const std::string secondId = awaitInstruments(1).front();
    EXPECT_EQ(secondId, identifierOf(second));
    ASSERT_TRUE(second.waitForQueries(2));
    const std::size_t queriesToFirst = first.queryCount();
    ASSERT_TRUE(second.waitForQueries(3));
    EXPECT_EQ(first.queryCount(), queriesToFirst);

    ASSERT_EQ(deInit(), QOR_OK);
    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    EXPECT_EQ(nextEvent(QOR_EVENT_ALL, 1500ms), Event{});
    setIPAddressRange(first.address().data());
    EXPECT_EQ(connectionNumber(awaitInstruments(1).front()), connectionNumber(firstId) + 2);
}

TEST_F(Discovery, SilentInstrumentsAreRemovedAndFoundAgainWhenTheyComeBack) {
    sim::NetworkInstrument opened;
    sim::NetworkInstrument closed;
    const Stopwatch sinceBeforeTheLastReply;
    startAndOpen({&opened, &closed});
    const std::string openedId = identifierOf(opened);
    const std::string closedId = identifierOf(closed);
    ASSERT_EQ(deinitConnection(closedId.c_str()), QOR_OK);
    opened.setDiscoverable(false);
    closed.setDiscoverable(false);

    EXPECT_EQ(nextEvent(), removed(closedId));
    EXPECT_GT(sinceBeforeTheLastReply.elapsed(), 10s);
    closed.setDiscoverable(true);
    const std::string newId = awaitInstruments(1).front();
    EXPECT_NE(newId, closedId);

    // A write that blocks does not keep its connection alive.
    opened.setReading(false);
    EXPECT_EQ(sendBin(openedId, std::string(kMoreThanSocketsHold, 'x')), QOR_ERROR_SEND_FAILED);
    EXPECT_GT(sinceBeforeTheLastReply.elapsed(), 20s);
    EXPECT_EQ(nextEvent(), removed(openedId));
    EXPECT_THAT(instrumentList(), testing::AllOf(HasSubstr('"' + newId + '"'), Not(HasSubstr('"' + openedId + '"'))));
}

TEST_F(Discovery, AnInstrumentThatRefusesTheConnectionIsReportedRemovedTwice) {
    sim::NetworkInstrument instrument;
    instrument.setListening(false);
    startOnNetwork({instrument.address()});
    const std::string id = awaitInstruments(1).front();

    EXPECT_EQ(initConnection(id.c_str()), QOR_ERROR_CONNECTION);
    EXPECT_EQ(nextEvent(), removed(id));
    EXPECT_EQ(initConnection(id.c_str()), QOR_ERROR_UNKNOWN_DESTINATION);

    // Its replies make no new connection until it has been silent once.
    ASSERT_TRUE(instrument.waitForQueries(instrument.queryCount() + 2));
    instrument.setDiscoverable(false);
    EXPECT_EQ(nextEvent(), removed(id));
}

}  // namespace
}  // namespace host
