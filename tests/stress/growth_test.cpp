// Whether memory, threads and handles stay flat. A stop frees what a run has piled up, and a run shows nothing of what
// a stop leaves behind, so each has a case of its own.

#include <algorithm>
#include <array>
#include <iostream>
#include <set>
#include <span>

#include "stress/process.h"
#include "stress/rig.h"
#include "stress/run.h"

namespace stress {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kEvent = sim::kEventBit | 1;
// Caches and pools fill in these rounds.
constexpr std::size_t kWarmUpRounds = 2;
constexpr std::size_t kFewestRounds = kWarmUpRounds + 2;

bool isFullRun() {
    return runLength() >= 120s;
}

std::mutex g_removedLock;
std::set<std::string> g_removed;  // primary identifiers; guarded by g_removedLock

void QOR_CALLBACK onEvent(std::uint32_t type, const char* identifier, std::uint32_t /*parameter*/) {
    if (type == QOR_EVENT_INSTRUMENT_REMOVED) {
        const std::lock_guard lock(g_removedLock);
        g_removed.insert(identifier);
    }
}

bool takeRemoval(const std::string& identifier) {
    const std::lock_guard lock(g_removedLock);
    return g_removed.erase(identifier) != 0;
}

// A status poll or a log line may be under way at any moment, so it is the least of several figures that counts.
Usage leastOf(std::span<const Usage> samples) {
    Usage least = samples.front();
    for (const Usage& sample : samples) {
        least = {std::min(least.heapBytes, sample.heapBytes), std::min(least.threads, sample.threads),
                 std::min(least.handles, sample.handles)};
    }
    return least;
}

std::array<Usage, 5> sample() {
    std::array<Usage, 5> samples;
    for (Usage& usage : samples) {
        std::this_thread::sleep_for(20ms);
        usage = currentUsage();
    }
    return samples;
}

class Growth : public host::SystemTest {
protected:
    Growth() {
        for (const auto& station : m_rig.stations()) {
            station->sendEventWithAnswers(kEvent);
        }
        // The list of the figures must not add to them.
        m_rounds.reserve(1000 + runLength() / 1s);
    }

    void start(QOR_EventCallback callback) {
        ASSERT_EQ(m_rig.start(), QOR_OK);
        ASSERT_EQ(registerEventMessage(kEvent), QOR_OK);
        stopWaitForEventAsync();
        ASSERT_EQ(startWaitForEventAsync(callback), QOR_OK);
    }

    // Runs `work` for all stations at once.
    template <class Work>
    void atEveryStation(Work work) {
        std::vector<std::jthread> threads;
        for (const auto& station : m_rig.stations()) {
            threads.emplace_back(work, std::ref(*station));
        }
    }

    // A slow link or build gets through fewer requests.
    void use(Station& station, int count) {
        ASSERT_TRUE(eventually([&] { return m_rig.open(station) == QOR_OK; })) << station.name();
        const std::chrono::milliseconds limit = isFullRun() ? 3s : 500ms;
        const host::Stopwatch watch;
        // The instrument keeps its last answer, so that has to be a short one.
        bool isLong = false;
        for (int i = 0; (i < count && watch.elapsed() < limit) || isLong; ++i, ++m_requests) {
            const Request request(station);
            isLong = request.isLong();
            ASSERT_EQ(request.sendReceive(m_rig.referee()), host::answered(request.answer())) << station.name();
        }
    }

    // The instrument goes in the middle of an answer, which nobody reads, and is back once the library has noticed.
    void dropOutAndReturn(Station& station) {
        const std::string identifiers = host::connectionInfo(station.name());
        const std::string primary = identifiers.substr(0, identifiers.find('\r'));
        station.instrument().setFault(sim::Fault::HangUpMidFrame);
        ASSERT_EQ(Request(station).send(m_rig.referee()), QOR_OK) << station.name();
        ASSERT_TRUE(eventually([&] { return takeRemoval(primary); })) << station.name();
        station.instrument().setFault(sim::Fault::None);
        station.comeBack();
        ++m_returns;
    }

    // Repeats `round` and compares the second half of the rounds with the first. A full run also goes on until
    // `isEnough`, however slow the machine is.
    template <class Round, class Goal>
    void expectFlatOver(Round round, Goal isEnough, const Usage& excusedPerRound = {}) {
        const host::Stopwatch run;
        while (run.elapsed() < runLength() || rounds() < kFewestRounds || (isFullRun() && !isEnough())) {
            round();
            if (HasFailure()) {
                return;
            }
            const Usage& usage = m_rounds.emplace_back(leastOf(sample()));
            std::cout << "round " << rounds() << ", after " << m_requests << " requests: heap " << usage.heapBytes
                      << " bytes, " << usage.threads << " threads, " << usage.handles << " handles" << std::endl;
        }
        const std::size_t half = (rounds() - kWarmUpRounds) / 2;
        const Usage first = leastOf(std::span(m_rounds).subspan(kWarmUpRounds, half));
        Usage last = leastOf(std::span(m_rounds).last(half));
        const auto apart = static_cast<std::int64_t>(rounds() - half - kWarmUpRounds);
        const auto isFlat = [&](std::int64_t Usage::*figure) {
            return last.*figure <= first.*figure + kVariation.*figure + apart * excusedPerRound.*figure;
        };
        // What is only in use goes away, and what has leaked stays.
        EXPECT_TRUE(eventually([&] {
            last = leastOf(std::array{last, currentUsage()});
            return isFlat(&Usage::heapBytes) && isFlat(&Usage::threads) && isFlat(&Usage::handles);
        })) << "one of these figures grows";
        std::cout << rounds() << " rounds, " << m_requests << " requests, " << m_returns << " drop-outs: heap "
                  << first.heapBytes << " -> " << last.heapBytes << " bytes, threads " << first.threads << " -> "
                  << last.threads << ", handles " << first.handles << " -> " << last.handles << '\n';
    }

    std::size_t rounds() const { return m_rounds.size(); }
    int requests() const { return m_requests; }

    Rig m_rig{2};

private:
    std::atomic<int> m_requests = 0;
    std::atomic<int> m_returns = 0;
    std::vector<Usage> m_rounds;
};

// A round lasts until the next status poll has brought the cloud devices back.
TEST_F(Growth, NoneWhileRequestsFlowAndInstrumentsComeAndGo) {
    ASSERT_NO_FATAL_FAILURE(start(onEvent));
    atEveryStation([this](Station& station) { use(station, 1); });
    const auto round = [this] {
        atEveryStation([this](Station& station) {
            ASSERT_NO_FATAL_FAILURE(dropOutAndReturn(station));
            for (int session = 0; session < 4; ++session) {
                m_rig.close(station);
                ASSERT_NO_FATAL_FAILURE(use(station, 1000));
            }
            // A connection's buffers may stay as large as the largest message that it has carried, which differs
            // from round to round. So a round ends on connections that have carried none.
            m_rig.close(station);
            ASSERT_TRUE(eventually([&] { return m_rig.open(station) == QOR_OK; })) << station.name();
        });
        EXPECT_THAT(m_rig.discover(), testing::AnyOf(QOR_OK, failedHandshake()));
    };
    expectFlatOver(round, [this] { return requests() >= 100'000; });
}

TEST_F(Growth, NoneOverStartsAndStops) {
    const auto round = [this] {
        ASSERT_NO_FATAL_FAILURE(start([](std::uint32_t, const char*, std::uint32_t) {}));
        atEveryStation([this](Station& station) { use(station, 20); });
        EXPECT_THAT(m_rig.discover(), testing::AnyOf(QOR_OK, failedHandshake()));
        ASSERT_EQ(m_rig.stop(), QOR_OK);
    };
    expectFlatOver(
        round, [this] { return rounds() >= 50; }, kKeptBySystem);
}

}  // namespace
}  // namespace stress
