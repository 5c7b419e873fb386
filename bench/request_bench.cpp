// The shipped library, with its log on, against a bare socket that moves the same bytes to the same instrument.

#include <benchmark/benchmark.h>
#include <qor/communication.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <thread>

#include "comparison.h"
#include "instruments.h"
#include "simulator/instrument.h"

using namespace std::chrono_literals;

namespace bench {
namespace {

// 8 * 1048576 = 8388608 bytes.
constexpr std::size_t kLarge = 8 << 20;
constexpr int kRounds = 10;

// On TCP/IP the library accepts an instrument's IP address as its identifier, so an Exchange need
// not know the name that the event reported.
std::string identifierOf(std::size_t instrument) {
    return sim::toText(Instruments::endpoint(instrument).address);
}

// The library, started and with every instrument open.
class RunningLibrary {
public:
    // The link and the addresses are set before init(), because switching TCP/IP on takes effect
    // only at the next start. The list is four bytes for each instrument, 128 in all.
    RunningLibrary() {
        std::vector<std::uint8_t> octets;
        for (std::size_t i = 0; i < Instruments::kCount; ++i) {
            const sim::Address address = Instruments::endpoint(i).address;
            octets.insert(octets.end(), address.begin(), address.end());
        }
        enableTCPIPConnections();
        setIPAddressRangeEx(octets.data(), static_cast<std::uint32_t>(octets.size()));
        require(init(nullptr, nullptr) == QOR_OK, "init");
        // Instruments may be found in any order, so each pass opens whichever one its event names,
        // and the loop ends after as many events as there are instruments.
        for (std::size_t i = 0; i < Instruments::kCount; ++i) {
            char identifier[64];
            waitForEventEx(QOR_EVENT_INSTRUMENT_ADDED, nullptr, identifier, sizeof identifier, nullptr);
            require(initConnection(identifier) == QOR_OK, "initConnection");
        }
    }
    ~RunningLibrary() { deInit(); }
};

// One request, made again and again.
class Exchange {
public:
    // The answer size must be exact: throughLibrary() rejects any other length, and the bare
    // socket reads until that many bytes have come.
    Exchange(std::size_t instrument, std::uint32_t command, sim::Payload request, std::size_t answerSize)
        : m_instrument(instrument),
          m_request{.source = sim::kHostId,
                    .destination = sim::kInstrumentId,
                    .command = command,
                    .payload = std::move(request)},
          m_answer(answerSize) {}

    static Exchange echo(std::size_t instrument) { return {instrument, sim::kEcho, sim::binary(sim::pattern(64)), 64}; }

    void throughLibrary() {
        const std::string& bytes = m_request.payload.bytes;
        const auto size = static_cast<std::uint32_t>(bytes.size());
        const auto room = static_cast<std::uint32_t>(m_answer.size());
        std::uint32_t length = 0;
        // An XML command is routed by its own text, while the binary call needs the command and
        // both ids as arguments.
        const int result =
            m_request.payload.isXml
                ? SendReceive(m_identifier.c_str(), bytes.data(), size, m_answer.data(), room, &length)
                : SendReceiveBin(m_identifier.c_str(), reinterpret_cast<const std::uint8_t*>(bytes.data()), size,
                                 m_answer.data(), room, &length, m_request.command, sim::kHostId, sim::kInstrumentId);
        // A failed exchange also returns QOR_OK, with an error document as its answer. Comparing
        // the length keeps such an answer from being timed as a good one, as when 64 bytes are due
        // and a longer or shorter text arrives.
        if (result != QOR_OK || length != room) {
            throw std::runtime_error("Result " + std::to_string(result) + ", length " + std::to_string(length));
        }
    }

    // The instrument takes one connection at a time, so the library's is closed meanwhile.
    void sampleBareSocket(Samples& samples, int count) {
        require(deinitConnection(m_identifier.c_str()) == QOR_OK, "deinitConnection");
        {
            // The request is encoded and the buffer allocated before the timing starts, so the
            // samples hold nothing but the write and the reads.
            const std::string request = sim::encode(m_request);
            const std::size_t emptyFrame = sim::encode({}).size();
            // The instrument sends two frames, an announcement without payload and then the
            // answer. With a frame overhead of h bytes, a 64-byte answer takes 2h + 64.
            std::vector<char> announcementAndAnswer(2 * emptyFrame + m_answer.size());
            // Connecting is not timed. The enclosing block closes this socket before
            // initConnection() below, which needs the instrument's only connection.
            const BareSocket socket(Instruments::endpoint(m_instrument));
            samples.take(count, [&] { socket.exchange(request, announcementAndAnswer); });
        }
        require(initConnection(m_identifier.c_str()) == QOR_OK, "initConnection");
    }

private:
    std::size_t m_instrument;
    // Initialized from m_instrument, which therefore has to be declared before it.
    std::string m_identifier = identifierOf(m_instrument);
    sim::Frame m_request;
    std::vector<std::uint8_t> m_answer;
};

// Alternates blocks of samples through the library and through the socket. With 10 rounds of 2000,
// each median rests on 20000 exchanges.
void compare(benchmark::State& state, Exchange exchange, int samplesPerRound) {
    const RunningLibrary library;
    Samples ours;
    Samples socket;
    while (state.KeepRunning()) {
        ours.take(samplesPerRound, [&] { exchange.throughLibrary(); });
        exchange.sampleBareSocket(socket, samplesPerRound);
    }
    state.counters["library_us"] = ours.median() * 1e6;
    state.counters["socket_us"] = socket.median() * 1e6;
    // Above 1 the library is slower than the socket: 60 us against 40 us gives 1.5.
    state.counters["ratio"] = ours.median() / socket.median();
}

void binary64Bytes(benchmark::State& state) {
    compare(state, Exchange::echo(0), 2000);
}

void xml4KiBAnswer(benchmark::State& state) {
    const sim::Payload command =
        sim::xml(R"(<?xml version="1.0" encoding="UTF-8"?><Command Id="100" Name="Measure"/>)");
    // This instrument answers any request with its fixed document, so the expected size is known
    // in advance.
    compare(state, {Instruments::kDocumentSource, sim::kMeasure, command, Instruments::kDocumentSize}, 2000);
}

void answer8MiB(benchmark::State& state) {
    // The request is just the wanted size in four bytes, 0, 0, 128, 0 for 8 MiB. Ten samples a
    // round are enough to move 80 MiB each way of measuring.
    compare(state, {0, sim::kDownload, sim::binary(sim::littleEndian32(kLarge)), kLarge}, 10);
}

void request8MiB(benchmark::State& state) {
    // Here the bulk goes out, and the answer is only four bytes.
    compare(state, {0, sim::kUpload, sim::binary(sim::pattern(kLarge)), sizeof(std::uint32_t)}, 10);
}

// Each of `threads` threads drives an instrument of its own for two seconds.
double requestsPerSecond(std::size_t threads) {
    std::atomic<std::size_t> requests = 0;
    const double seconds = secondsFor([&] {
        // Declared inside the timed function: at its end the jthreads are asked to stop and
        // joined. The requests that finish during that time are counted, and so is the time they
        // take.
        std::vector<std::jthread> hosts;
        for (std::size_t i = 0; i < threads; ++i) {
            // The index is captured by value, since the loop changes it while the threads run.
            hosts.emplace_back([&requests, i](const std::stop_token& stop) {
                // The document source does not echo, so a 64-byte echo sent to it would fail the
                // length check.
                Exchange exchange = i == Instruments::kDocumentSource
                                        ? Exchange(i, sim::kMeasure, sim::binary({}), Instruments::kDocumentSize)
                                        : Exchange::echo(i);
                // The count goes up only after an exchange has returned, and a stop is noticed
                // between two exchanges.
                for (; !stop.stop_requested(); ++requests) {
                    exchange.throughLibrary();
                }
            });
        }
        std::this_thread::sleep_for(2s);
    });
    return static_cast<double>(requests) / seconds;
}

void manyInstruments(benchmark::State& state) {
    const RunningLibrary library;
    while (state.KeepRunning()) {
        state.counters["one_per_s"] = requestsPerSecond(1);
        state.counters["all_32_per_s"] = requestsPerSecond(Instruments::kCount);
        // Times the shutdown with all 32 connections still open. The library is then down, so this
        // must come last in a loop that runs once; the deInit() in the destructor finds nothing to
        // stop, and its result is ignored.
        state.counters["deInit_after_ms"] = secondsFor(deInit) * 1e3;
    }
}

double residentMiB() {
    double pages = 0;
    // The first number is the total size and the second the resident pages; reading twice into the
    // same variable keeps the second. 2560 pages of 4096 bytes would give 10 MiB.
    std::ifstream("/proc/self/statm") >> pages >> pages;
    return pages * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void idleWith32Connections(benchmark::State& state) {
    const RunningLibrary library;
    while (state.KeepRunning()) {
        // std::clock() adds up the processor time of all threads in this process, and so leaves
        // out the instruments in the child. 0.1 s of it in 10 s is 1 percent of a core.
        const std::clock_t before = std::clock();
        const double seconds = secondsFor([] { std::this_thread::sleep_for(10s); });
        state.counters["core_percent"] = 100.0 * static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC / seconds;
        state.counters["resident_MiB"] = residentMiB();
    }
}

// The idle case comes first, before large buffers have been through the process.
BENCHMARK(idleWith32Connections)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(binary64Bytes)->Iterations(kRounds)->Unit(benchmark::kSecond);
BENCHMARK(xml4KiBAnswer)->Iterations(kRounds)->Unit(benchmark::kSecond);
BENCHMARK(answer8MiB)->Iterations(kRounds)->Unit(benchmark::kSecond);
BENCHMARK(request8MiB)->Iterations(kRounds)->Unit(benchmark::kSecond);
// A single iteration, because the body ends with the library stopped.
BENCHMARK(manyInstruments)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    // Comes first so that the fork happens before the benchmarks start any thread, and lives until
    // main() returns, so every benchmark shares the same instruments.
    const bench::Instruments instruments;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
