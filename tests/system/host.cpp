#include "system/host.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/scratch.h"

namespace host {
namespace {

constexpr std::size_t kLongestPrint = 600;

const std::uint8_t* dataOf(std::string_view bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

std::uint32_t sizeOf(std::string_view bytes) {
    return static_cast<std::uint32_t>(bytes.size());
}

// `call` takes the answer's buffer, size and length.
template <class Call>
Reply collect(std::size_t size, Call call) {
    std::string buffer(size, '\0');
    std::uint32_t length = 0;
    const int result = call(reinterpret_cast<std::uint8_t*>(buffer.data()), sizeOf(buffer), &length);
    buffer.resize(length <= size ? length : 0);
    return {result, std::move(buffer)};
}

}  // namespace

void SystemTest::TearDown() {
    stopWaitForEventAsync();
    deInit();
}

std::ostream& operator<<(std::ostream& out, const Event& event) {
    return out << "event " << event.type << " of '" << event.identifier << "' with parameter " << event.parameter
               << " and data " << testing::PrintToString(event.data.substr(0, kLongestPrint));
}

Event nextEvent(std::uint32_t mask, std::chrono::milliseconds patience) {
    std::promise<void> returned;
    std::atomic<bool> expired = false;
    std::thread watchdog([&, call = returned.get_future()] {
        if (!returnsWithin(call, patience)) {
            expired = true;
            cancelWaitForEvent();
        }
    });

    // A cancel that came too late for an earlier wait ends this one at once, and is passed over.
    Event event;
    std::array<char, 256> identifier{};
    Reply data;
    do {
        data = collect(kAnswerSize, [&](std::uint8_t* buffer, std::uint32_t size, std::uint32_t* length) {
            return waitForEventDataEx(mask, &event.type, identifier.data(), identifier.size(), &event.parameter, buffer,
                                      size, length);
        });
    } while (data.result == QOR_OK && event.type == QOR_EVENT_NONE && !expired);
    returned.set_value();
    watchdog.join();

    EXPECT_EQ(data.result, QOR_OK) << "waitForEventDataEx";
    return event.type == QOR_EVENT_NONE ? Event{} : Event{event.type, identifier.data(), event.parameter, data.bytes};
}

int Reply::error() const {
    constexpr std::string_view kStart = "<Error Code=\"";
    const std::size_t found = bytes.find(kStart);
    return found == std::string::npos ? 0 : std::atoi(&bytes[found + kStart.size()]);
}

std::ostream& operator<<(std::ostream& out, const Reply& reply) {
    return out << "result " << reply.result << " with " << reply.bytes.size() << " bytes "
               << testing::PrintToString(reply.bytes.substr(0, kLongestPrint));
}

std::string command(std::uint32_t id, std::string_view content) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Command Id=")" + std::to_string(id) + "\">" +
           std::string(content) + "</Command>";
}

int send(const std::string& identifier, std::string_view xml) {
    return Send(identifier.c_str(), xml.data(), sizeOf(xml));
}

int sendBin(const std::string& identifier, std::string_view bytes, std::uint32_t commandId) {
    return SendBin(identifier.c_str(), dataOf(bytes), sizeOf(bytes), commandId, sim::kHostId, sim::kInstrumentId);
}

Reply receive(const std::string& identifier, std::size_t size) {
    return collect(size, [&](auto... answer) { return Receive(identifier.c_str(), answer...); });
}

Reply sendReceive(const std::string& identifier, std::string_view xml, std::size_t size) {
    return collect(size,
                   [&](auto... answer) { return SendReceive(identifier.c_str(), xml.data(), sizeOf(xml), answer...); });
}

Reply sendReceiveBin(const std::string& identifier, std::string_view bytes, std::uint32_t commandId, std::size_t size) {
    return collect(size, [&](auto... answer) {
        return SendReceiveBin(identifier.c_str(), dataOf(bytes), sizeOf(bytes), answer..., commandId, sim::kHostId,
                              sim::kInstrumentId);
    });
}

testing::AssertionResult echoes(const std::string& identifier) {
    static std::atomic<int> requests = 0;
    const std::string request = "echo " + std::to_string(requests++);
    const Reply reply = sendReceiveBin(identifier, request);
    return testing::AssertionResult(reply == answered(request)) << identifier << " gave " << reply;
}

std::string instrumentList() {
    const Reply reply = collect(kAnswerSize, [](std::uint8_t* buffer, std::uint32_t size, std::uint32_t* length) {
        return listAllInstruments(reinterpret_cast<char*>(buffer), size, length);
    });
    EXPECT_EQ(reply.result, QOR_OK) << "listAllInstruments";
    return reply.bytes;
}

std::string connectionInfo(const std::string& identifier) {
    std::array<char, 1024> buffer{};
    getConnectionInfo(identifier.c_str(), buffer.data(), buffer.size());
    return buffer.data();
}

std::string logText() {
    return readFile(applicationFolder() / "log" / "Log.txt");
}

}  // namespace host
