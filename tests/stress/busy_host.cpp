// A host that never calls deInit. At a line on its input it gets all three links and the event callback busy, answers
// "leaving" and exits with the code 41: from "main", from another "thread" or from the "callback", as its argument
// says.

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "stress/process.h"
#include "stress/rig.h"

namespace {

using namespace std::chrono_literals;
using namespace stress;

constexpr int kExitCode = 41;
constexpr std::uint32_t kEvent = sim::kEventBit | 1;

std::atomic<bool> g_exitInCallback = false;
std::atomic<int> g_events = 0;

void QOR_CALLBACK onEvent(std::uint32_t, const char* identifier, std::uint32_t) {
    isBusy(identifier);
    ++g_events;
    if (g_exitInCallback) {
        std::exit(kExitCode);
    }
}

// Repeats `step` on a thread of its own for good. The result counts the steps that returned true.
template <class Step>
const std::atomic<int>& keepDoing(Step step) {
    auto* const successes = new std::atomic<int>(0);
    std::thread([step, successes] {
        for (;;) {
            if (step()) {
                ++*successes;
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
    }).detach();
    return *successes;
}

bool getBusy(Rig& rig) {
    if (rig.start() != QOR_OK || registerEventMessage(kEvent) != QOR_OK || startWaitForEventAsync(onEvent) != QOR_OK) {
        return false;
    }
    std::vector<const std::atomic<int>*> progress = {&g_events, &keepDoing([&] { return rig.discover() == QOR_OK; })};
    // One connection of each link stays open, and the other is opened and closed all the time.
    const std::size_t count = rig.stations().size();
    for (std::size_t index = 0; index < count; ++index) {
        progress.push_back(&keepDoing([&rig, &station = *rig.stations()[index], closes = index >= count / 2] {
            const Request request(station);
            return rig.open(station) == QOR_OK && station.sendEvent(kEvent) &&
                   request.sendReceive(rig.referee()) == host::answered(request.answer()) &&
                   (!closes || rig.close(station) == QOR_OK);
        }));
    }
    return eventually([&] { return std::all_of(progress.begin(), progress.end(), [](auto* n) { return *n > 0; }); });
}

}  // namespace

int main(int argc, char** argv) {
    const std::string from = argc == 2 ? argv[1] : "";
    dwellAtExit();
    std::string line;
    std::getline(std::cin, line);
    // Never destroyed, like the threads that use it.
    if (!getBusy(*new Rig(2))) {
        return EXIT_FAILURE;
    }

    std::cout << "leaving" << std::endl;
    if (from == "main") {
        return kExitCode;
    }
    if (from == "thread") {
        std::thread(std::exit, kExitCode).detach();
    } else {
        g_exitInCallback = true;
    }
    std::this_thread::sleep_for(1h);
}
