// A host that never calls deInit. It opens the instrument at the address that is its argument and keeps the library
// busy. The line "return" then ends it from main with the code 41, and "exit" from the event callback with 42.

#include <qor/communication.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr std::uint32_t kEchoCommand = 200;

std::atomic<bool> g_exitInCallback = false;
std::atomic<int> g_events = 0;

void QOR_CALLBACK onEvent(std::uint32_t, const char* identifier, std::uint32_t) {
    isBusy(identifier);
    ++g_events;
    if (g_exitInCallback) {
        std::exit(42);
    }
}

// Each answer is an event too, because its command id is registered.
[[noreturn]] void keepAsking(const char* identifier) {
    for (;;) {
        std::uint32_t length = 0;
        SendReceiveBin(identifier, nullptr, 0, nullptr, 0, &length, kEchoCommand, 1, 11);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int octets[4] = {};
    if (argc != 2 || std::sscanf(argv[1], "%d.%d.%d.%d", &octets[0], &octets[1], &octets[2], &octets[3]) != 4) {
        return 2;
    }
    QOR_IpAddress address{};
    std::copy_n(octets, 4, address.octets);
    configureLogFiles("exiting", nullptr);
    if (initEx(nullptr, nullptr, address, 1) != QOR_OK || waitForEvent(QOR_EVENT_INSTRUMENT_ADDED, nullptr) != QOR_OK ||
        initConnection(argv[1]) != QOR_OK || registerEventMessage(kEchoCommand) != QOR_OK ||
        startWaitForEventAsync(onEvent) != QOR_OK) {
        return 3;
    }
    std::thread(keepAsking, argv[1]).detach();
    std::thread([] { waitForEvent(QOR_EVENT_INSTRUMENT_REMOVED, nullptr); }).detach();
    while (g_events < 10) {
        std::this_thread::yield();
    }

    std::string line;
    std::getline(std::cin, line);
    std::cout << "leaving" << std::endl;
    if (line == "exit") {
        g_exitInCallback = true;
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return 41;
}
