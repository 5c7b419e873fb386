// Host threads use all three links at once while the instruments misbehave and the library is stopped and started.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iostream>
#include <set>

#include "stress/rig.h"
#include "stress/run.h"

namespace stress {
namespace {

using namespace std::chrono_literals;
using host::Reply;

constexpr std::size_t kLinks = 3;
constexpr std::uint32_t kFirstEvent = sim::kEventBit | 0x100;  // each station has its own
constexpr auto kShortAnswerTime = 200ms;

// Each link has one station in each role.
enum class Role {
    Steady,    // one thread and no faults: whatever happens to the others, every request must succeed
    Troubled,  // one thread, so even Receive must give the answer to that thread's request
    Shared,    // troubled too, and several threads get in each other's way
};

bool endsAnExchange(int code) {
    constexpr int kFirst = QOR_ERROR_WRONG_IDENTIFIER;
    constexpr int kLastXmlError = 523;
    return (code >= kFirst && code <= kLastXmlError) || code == QOR_ERROR_DISCONNECTED;
}

void requestStop(std::vector<std::jthread>& threads) {
    for (std::jthread& thread : threads) {
        thread.request_stop();
    }
}

// A station, and what the host has heard from it.
struct Post {
    Post(Station& itsStation, Role itsRole, std::uint32_t itsEventId)
        : station(itsStation), role(itsRole), eventId(itsEventId) {}

    Station& station;
    const Role role;
    const std::uint32_t eventId;
    std::atomic<int> answers = 0;
    std::atomic<int> events = 0;

    std::mutex lock;
    std::set<std::uint32_t> answered;  // the numbers of requests; guarded by lock
    std::set<std::uint32_t> heard;     // and of events; guarded by lock
    std::map<int, int> failures;       // by the code in the answer; guarded by lock
};

class Trouble : public testing::Test {
protected:
    Trouble() {
        for (const auto& station : m_rig.stations()) {
            const auto index = static_cast<std::uint32_t>(m_posts.size());
            m_posts.emplace_back(*station, static_cast<Role>(index / kLinks), kFirstEvent + index);
        }
        g_running = this;
    }

    // Repeats `step` on a new thread, with dice of its own, until that is told to stop.
    template <class Step>
    std::jthread repeat(Step step) {
        return std::jthread([step, dice = m_dice.fork()](const std::stop_token& stop) mutable {
            while (!stop.stop_requested() && !HasFailure()) {
                step(dice);
            }
        });
    }

    // The host.
    void useConnection(Post& post, Dice& dice);
    void useSteadyConnection(Post& post, Dice& dice);
    Reply exchange(Post& post, Dice& dice);
    void judge(Post& post, const Request& request, const Reply& reply, bool mayBeAnothers);
    void awaitEvent();
    void keepHouse(Dice& dice);
    void list();
    static void QOR_CALLBACK onEvent(std::uint32_t type, const char* identifier, std::uint32_t parameter);
    void start();
    void stop();

    // The instruments.
    static void misbehave(Station& station, Dice& dice);
    void sendEvents();

    void expectRecovery();
    void printFigures();

    static inline Trouble* g_running = nullptr;

    Dice m_dice = Dice::forThisRun();
    Rig m_rig{3};
    Referee& m_referee = m_rig.referee();
    std::deque<Post> m_posts;
    std::atomic<int> m_phase = 0;  // goes up after each start and before each stop: odd while the library runs
    std::atomic<int> m_callbacks = 0;
};

void Trouble::useConnection(Post& post, Dice& dice) {
    const int result = exchange(post, dice).result;
    if (result == QOR_ERROR_CONNECTION || dice.oneIn(50)) {
        m_rig.open(post.station);
    } else if (dice.oneIn(200)) {
        m_rig.close(post.station);
    }
    dice.sleepUpTo(result == QOR_OK ? 1ms : 20ms);
}

void Trouble::useSteadyConnection(Post& post, Dice& dice) {
    const int phase = m_phase;
    const auto undisturbed = [&] { return phase % 2 == 1 && m_phase == phase; };
    if (const int result = m_rig.open(post.station); result != QOR_OK) {
        EXPECT_TRUE(result == QOR_ERROR_UNKNOWN_DESTINATION || result == failedHandshake() || !undisturbed())
            << post.station.name() << ' ' << result;
        dice.sleepUpTo(10ms);
        return;
    }
    while (undisturbed() && !dice.oneIn(100)) {
        const host::Stopwatch watch;
        const Reply reply = exchange(post, dice);
        ASSERT_TRUE((reply.result == QOR_OK && reply.error() == 0) || !undisturbed())
            << post.station.name() << " gave " << reply << " after " << watch.elapsed().count() << " ms";
        dice.sleepUpTo(1ms);
    }
    const int result = m_rig.close(post.station);
    EXPECT_TRUE(result == QOR_OK || !undisturbed()) << post.station.name() << ' ' << result;
}

// One request, in one of the ways that a host has.
Reply Trouble::exchange(Post& post, Dice& dice) {
    const std::string& name = post.station.name();
    const Request request(post.station);
    constexpr std::size_t kTooSmall = 8;

    Reply reply;
    bool receives = dice.oneIn(3);
    if (receives) {
        reply.result = request.send(m_referee);
        receives = reply.result == QOR_OK;
    } else {
        reply = dice.oneIn(10) ? request.sendReceive(m_referee, kTooSmall) : request.sendReceive(m_referee);
        receives = reply.result == QOR_ERROR_BUFFER_TOO_SMALL;
    }
    if (receives && dice.oneIn(2)) {
        std::uint32_t size = 0;
        m_referee.call("ReceiveBufferSize", name, {QOR_ERROR_UNKNOWN_DESTINATION},
                       [&] { return ReceiveBufferSize(name.c_str(), &size); });
    }
    if (receives) {
        reply = m_referee.call("Receive", name, {QOR_ERROR_UNKNOWN_DESTINATION},
                               [&] { return host::receive(name, Request::kLongestAnswer); });
    }
    if (reply.result == QOR_OK) {
        judge(post, request, reply, receives && post.role == Role::Shared);
    }
    return reply;
}

// Receive gives the answer to the connection's last request, whoever has sent that.
void Trouble::judge(Post& post, const Request& request, const Reply& reply, bool mayBeAnothers) {
    const std::optional<Request> answered = Request::answeredBy(post.station, reply.bytes);
    const std::lock_guard lock(post.lock);
    if (!answered) {
        ASSERT_TRUE(endsAnExchange(reply.error())) << post.station.name() << " gave " << reply;
        ++post.failures[reply.error()];
        return;
    }
    ASSERT_TRUE(answered->number() == request.number() || mayBeAnothers)
        << "request " << request.number() << " got " << reply;
    ASSERT_TRUE(post.answered.insert(answered->number()).second) << "a second copy of " << reply;
    ++post.answers;
}

void Trouble::awaitEvent() {
    std::uint32_t type = QOR_EVENT_NONE;
    std::array<char, 64> identifier{};
    std::uint32_t id = 0;
    std::array<std::uint8_t, 64> data{};
    std::uint32_t length = 0;
    const int result = m_referee.call("waitForEventDataEx", "", {}, [&] {
        return waitForEventDataEx(QOR_EVENT_ALL, &type, identifier.data(), identifier.size(), &id, data.data(),
                                  data.size(), &length);
    });
    if (result != QOR_OK) {
        std::this_thread::sleep_for(5ms);
    } else if (type == QOR_EVENT_INSTRUMENT_MESSAGE) {
        ASSERT_LT(id - kFirstEvent, m_posts.size());
        Post& post = m_posts[id - kFirstEvent];
        const std::string bytes(data.begin(), data.begin() + length);
        ASSERT_THAT(identifier.data(), testing::StartsWith(post.station.link()));
        ASSERT_EQ(bytes.substr(sizeof(std::uint32_t)), post.station.name());
        const std::lock_guard lock(post.lock);
        ASSERT_TRUE(post.heard.insert(sim::fromLittleEndian32(bytes)).second) << "an event came twice";
        ++post.events;
    }
}

// The calls that are about no single request.
void Trouble::keepHouse(Dice& dice) {
    const std::string& shared = m_posts[m_posts.size() - 1 - dice.below(kLinks)].station.name();
    std::uint32_t length = 0;
    list();
    m_referee.call("isBusy", shared, {1}, [&] { return isBusy(shared.c_str()); });
    if (dice.oneIn(10)) {
        m_referee.call("stopWaitForEventAsync", "", {QOR_ERROR_GENERIC}, stopWaitForEventAsync);
    }
    m_referee.call("startWaitForEventAsync", "", {QOR_ERROR_GENERIC}, [] { return startWaitForEventAsync(onEvent); });
    switch (dice.below(40)) {
        case 0: m_referee.call("cancelWaitForEvent", "", {}, cancelWaitForEvent); break;
        case 1: m_referee.call("clearQueuedEvents", "", {}, clearQueuedEvents); break;
        case 2: m_rig.announce(); break;
        case 3: m_rig.discover(); break;
        case 4:
            m_referee.call("getLogFiles", "", {QOR_ERROR_BUFFER_TOO_SMALL},
                           [&] { return getLogFiles(nullptr, 0, &length); });
            break;
        case 5: m_referee.call("deleteLogFiles", "", {}, deleteLogFiles); break;
        default: dice.sleepUpTo(20ms);
    }
}

void Trouble::list() {
    std::string document(16 << 10, '\0');
    std::uint32_t length = 0;
    m_referee.call("listAllInstruments", "", {}, [&] {
        return listAllInstruments(document.data(), static_cast<std::uint32_t>(document.size()), &length);
    });
    document.resize(length);
    for (const Post& post : m_posts) {
        // A USB instrument that is plugged in again may be found before its removal is dealt with.
        const bool mayBeTwice = post.station.link() == "USB" && post.role != Role::Steady;
        const std::string entry = "SerialNumber=\"" + post.station.serialNumber() + '"';
        ASSERT_TRUE(document.find(entry) == document.rfind(entry) || mayBeTwice) << entry << " twice in " << document;
    }
}

void QOR_CALLBACK Trouble::onEvent(std::uint32_t type, const char* identifier, std::uint32_t /*parameter*/) {
    EXPECT_THAT(type,
                testing::AnyOf(QOR_EVENT_INSTRUMENT_ADDED, QOR_EVENT_INSTRUMENT_REMOVED, QOR_EVENT_INSTRUMENT_MESSAGE));
    EXPECT_GT(std::strlen(identifier), 0U);
    if (++g_running->m_callbacks % 10 == 0) {
        g_running->list();
    }
}

// Two threads start the library at once, and two stop it. One of them does it each time.
void Trouble::start() {
    const auto call = [this, opensUsbItself = m_dice.oneIn(2)] { return m_rig.start(opensUsbItself); };
    auto rival = host::inBackground(call);
    EXPECT_THAT((std::array{call(), rival.get()}),
                testing::UnorderedElementsAre(QOR_OK, QOR_ERROR_ALREADY_INITIALIZED));
    for (const Post& post : m_posts) {
        EXPECT_EQ(registerEventMessage(post.eventId), QOR_OK);
    }
    ++m_phase;
}

void Trouble::stop() {
    ++m_phase;
    auto rival = host::inBackground([this] { return m_rig.stop(); });
    EXPECT_THAT((std::array{m_rig.stop(), rival.get()}),
                testing::UnorderedElementsAre(QOR_OK, QOR_ERROR_NOT_INITIALIZED));
    // A steady instrument must not go on to answer a request of this run in the next.
    for (Post& post : m_posts) {
        if (post.role == Role::Steady) {
            post.station.leave();
            post.station.comeBack();
        }
    }
}

// One fault, after which the instrument is as good as new.
void Trouble::misbehave(Station& station, Dice& dice) {
    using sim::Fault;
    constexpr std::array kFaults = {Fault::Silence, Fault::NoAnswer,      Fault::NoAnnouncement, Fault::BadCrc,
                                    Fault::Garbage, Fault::StallMidFrame, Fault::HangUpMidFrame};
    sim::Instrument& instrument = station.instrument();
    const auto awaitRequest = [&] { instrument.waitForRequests(instrument.requestCount() + 1, 500ms); };

    dice.sleepUpTo(1500ms);
    bool leaves = dice.oneIn(3);
    switch (dice.below(10)) {
        case 0: leaves = true; break;
        case 1:
            station.choke();
            dice.sleepUpTo(1s);
            leaves = true;
            break;
        case 2:
            // The answer comes just before its time is up, or just after.
            station.setDelay(kShortAnswerTime - 5ms + 1ms * dice.below(10));
            awaitRequest();
            dice.sleepUpTo(kShortAnswerTime);
            station.setDelay(0ms);
            break;
        case 3: instrument.sendBytes(sim::pattern(dice.below(100))); break;
        default:
            const Fault fault = dice.pick(kFaults);
            instrument.setFault(fault);
            awaitRequest();
            instrument.setFault(Fault::None);
            leaves = leaves || fault == Fault::HangUpMidFrame;
    }
    if (leaves) {
        dice.sleepUpTo(300ms);
        station.leave();
        dice.sleepUpTo(dice.oneIn(2) ? 0ms : 500ms);
        station.comeBack();
    }
}

void Trouble::sendEvents() {
    for (Post& post : m_posts) {
        if (post.role != Role::Steady) {
            post.station.sendEvent(post.eventId);
        }
    }
    // Opening a USB connection waits for the instrument to fall silent.
    std::this_thread::sleep_for(25ms);
}

// Once the faults have ended, every station serves again without a new start.
void Trouble::expectRecovery() {
    std::vector<std::pair<int, int>> before;
    for (const Post& post : m_posts) {
        before.emplace_back(post.answers, post.events);
    }
    const int callbacks = m_callbacks;
    for (std::size_t index = 0; index < m_posts.size() && !HasFailure(); ++index) {
        const Post& post = m_posts[index];
        const auto serves = [&] {
            return post.answers > before[index].first + 20 && post.events > before[index].second;
        };
        EXPECT_TRUE(eventually([&] { return serves() || HasFailure(); }, 2 * kPatience))
            << post.station.name() << " has not recovered";
    }
    EXPECT_TRUE(HasFailure() || eventually([&] { return m_callbacks > callbacks; }));
}

void Trouble::printFigures() {
    m_referee.printResults();
    for (const Post& post : m_posts) {
        std::cout << post.station.name() << ": " << post.answers << " answers, " << post.events << " events";
        for (const auto& [code, count] : post.failures) {
            std::cout << ", error " << code << " (" << count << ')';
        }
        std::cout << '\n';
    }
    std::cout << m_callbacks << " callbacks, " << m_phase / 2 << " starts and stops\n";
}

TEST_F(Trouble, EveryCallReturnsAndEveryAnswerBelongsToItsRequest) {
    std::vector<std::jthread> hosts;
    std::vector<std::jthread> faults;
    for (Post& post : m_posts) {
        if (post.role == Role::Steady) {
            // Under Wine a TLS connection may break when it sends and receives at the same moment.
            post.station.sendEventWithAnswers(post.eventId);
            hosts.push_back(repeat([&](Dice& dice) { useSteadyConnection(post, dice); }));
            continue;
        }
        post.station.instrument().setAnnouncedTime(kShortAnswerTime);
        faults.push_back(repeat([&](Dice& dice) { misbehave(post.station, dice); }));
        const auto use = [&](Dice& dice) { useConnection(post, dice); };
        hosts.push_back(repeat(use));
        // A request that is refused costs the one before it its answer, so these count as trouble too.
        for (int rivals = post.role == Role::Shared ? 2 : 0; rivals > 0; --rivals) {
            faults.push_back(repeat(use));
        }
    }
    for (int count = 2; count > 0; --count) {
        hosts.push_back(repeat([this](Dice& dice) { keepHouse(dice); }));
        hosts.push_back(repeat([this](Dice&) { awaitEvent(); }));
    }
    hosts.push_back(repeat([this](Dice&) { sendEvents(); }));

    // From a stop that meets the first connections being made to a run that outlasts an answer's time-out.
    constexpr std::array<std::chrono::milliseconds, 6> kRunLimits = {0s, 1s, 3s, 3s, 6s, 20s};
    const auto end = std::chrono::steady_clock::now() + runLength();
    start();
    while (!HasFailure()) {
        const auto nextStop = std::chrono::steady_clock::now() + m_dice.upTo(m_dice.pick(kRunLimits));
        std::this_thread::sleep_until(std::min(nextStop, end));
        if (nextStop >= end && m_phase > 1) {
            break;
        }
        stop();
        start();
    }
    requestStop(faults);
    faults.clear();
    expectRecovery();

    // A wait for an event outlasts the stop, so those end first.
    requestStop(hosts);
    std::jthread canceller([](const std::stop_token& stop) {
        for (; !stop.stop_requested(); std::this_thread::sleep_for(10ms)) {
            cancelWaitForEvent();
        }
    });
    hosts.clear();
    canceller = {};
    m_referee.call("stopWaitForEventAsync", "", {QOR_ERROR_GENERIC}, stopWaitForEventAsync);
    stop();
    printFigures();
}

}  // namespace
}  // namespace stress
