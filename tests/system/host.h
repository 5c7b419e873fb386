#pragma once

#include <gmock/gmock.h>
#include <qor/communication.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "simulator/instrument.h"
#include "support/background.h"
#include "support/eventually.h"
#include "support/stopwatch.h"

// What a host program does with the library, through its public header alone and in a form that tests can compare.
namespace host {

// Leaves the library stopped after each case. Switches, event ids and connection numbers outlast that.
class SystemTest : public testing::Test {
protected:
    void TearDown() override;
};

struct Event {
    std::uint32_t type = QOR_EVENT_NONE;
    std::string identifier = {};
    std::uint32_t parameter = 0;
    std::string data = {};

    bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Event& event);

inline Event added(std::string identifier) {
    return {QOR_EVENT_INSTRUMENT_ADDED, std::move(identifier)};
}

inline Event removed(std::string identifier) {
    return {QOR_EVENT_INSTRUMENT_REMOVED, std::move(identifier)};
}

// The next event in `mask`, or one of type QOR_EVENT_NONE when `patience` runs out. For one thread at a time.
Event nextEvent(std::uint32_t mask = QOR_EVENT_ALL, std::chrono::milliseconds patience = kPatience);

// What a call returned, and what it wrote into the answer buffer.
struct Reply {
    int result = QOR_OK;
    std::string bytes = {};

    // The code of the "Error" in the answer, or 0.
    int error() const;
    bool operator==(const Reply&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Reply& reply);

inline Reply answered(std::string bytes) {
    return {QOR_OK, std::move(bytes)};
}

// An exchange that failed with this code, which the host learns from the answer.
MATCHER_P(FailedWith, code, "") {
    return arg.result == QOR_OK && arg.error() == code;
}

// A "Command" document with `content` inside its root element.
std::string command(std::uint32_t id, std::string_view content = {});

inline constexpr std::size_t kAnswerSize = 64 << 10;

int send(const std::string& identifier, std::string_view xml);
int sendBin(const std::string& identifier, std::string_view bytes, std::uint32_t commandId = sim::kEcho);
Reply receive(const std::string& identifier, std::size_t size = kAnswerSize);
Reply sendReceive(const std::string& identifier, std::string_view xml, std::size_t size = kAnswerSize);
Reply sendReceiveBin(const std::string& identifier, std::string_view bytes, std::uint32_t commandId = sim::kEcho,
                     std::size_t size = kAnswerSize);

// Whether a simulated instrument echoes a request over this connection.
testing::AssertionResult echoes(const std::string& identifier);

// The document of listAllInstruments(); the call is expected to succeed.
std::string instrumentList();
std::string connectionInfo(const std::string& identifier);

// The log file under its default name. It is complete only after deInit(), and holds the program's earlier cases too.
std::string logText();

using ::inBackground;
using ::returnsWithin;
using ::Stopwatch;

}  // namespace host
