/*
 * Puts a test at both ends of the protocol engine: frames made with the simulator's encoder go in
 * through feed(), and what the engine writes or reports is recorded for the test to take. The
 * engine reaches the fixture through two static functions that get it as their context. Both
 * record under the mutex and call the test's hook after releasing it, so a hook may itself take
 * the records. A reply needs a wait started by arm() or ask(), while a frame with the event bit is
 * reported without one.
 */
#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "protocol/protocol_qor3.h"
#include "protocol/universal_connection.h"
#include "runtime/rt_sys.h"
#include "simulator/frame.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/stopwatch.h"

inline constexpr std::uint32_t kCommand = 7;
inline constexpr std::uint32_t kEvent = sim::kEventBit | 9;
inline const std::string kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

inline std::string frame(std::uint32_t command, sim::Payload payload = {}) {
    return sim::encode({.command = command, .payload = std::move(payload)});
}

inline std::string announcement(std::uint32_t milliseconds, std::uint32_t command = kCommand) {
    return sim::encode({.kind = sim::kTimeoutMessageKind, .timeoutMs = milliseconds, .command = command});
}

// The last byte belongs to the CRC, so one flipped bit there leaves header and payload intact.
inline std::string withBadCrc(std::string bytes) {
    bytes.back() ^= 1;
    return bytes;
}

// `bytes` with one word of the header replaced, and a CRC that fits.
inline std::string withWord(std::string bytes, std::size_t word, std::uint32_t value) {
    // Words are 32 bits wide and little-endian: word 7 is bytes 28 to 31, the last of the 32-byte
    // header.
    bytes.replace(4 * word, 4, sim::littleEndian32(value));
    // Drops the old CRC, which must not be part of the new one. The new CRC is appended with its
    // high byte first.
    bytes.resize(bytes.size() - 2);
    const std::uint16_t crc = sim::crc16(bytes);
    return bytes + static_cast<char>(crc >> 8) + static_cast<char>(crc);
}

inline CLockedPtr<InternalMessage> request(std::uint32_t command = kCommand) {
    return newInternalMessage({.SourceId = sim::kHostId,
                               .DestinationId = sim::kInstrumentId,
                               .CommandId = command,
                               .Identifier = kFrameIdentifier});
}

// One call of the receive callback.
struct Report {
    E_Error code = E_Error::Ok;
    std::uint32_t command = 0;
    std::string payload{};

    bool operator==(const Report&) const = default;
    // Lets a failed comparison print the reports in readable form.
    friend std::ostream& operator<<(std::ostream& out, const Report& report) {
        return out << "{" << toInt(report.code) << ", " << report.command << ", " << report.payload << "}";
    }
};
using Reports = std::vector<Report>;

inline Report delivered(std::uint32_t command, std::string payload = {}) {
    return {E_Error::Ok, command, std::move(payload)};
}

// Command and payload keep their defaults, as they do in report() when there is no message to
// fetch.
inline Report failed(E_Error code) {
    return {code};
}

// An engine whose link and connection are played by the test.
class EngineFixture : public testing::Test {
protected:
    EngineFixture() {
        rtSys.setUniversalConnection(std::make_unique<CUniversalConnection>());
        engine.SetLinkType(E_LinkType::LinkTCPIP);
        engine.SetSendFunction(this, &write);
        engine.SetReceiveCallback(this, &report);
    }

    void feed(std::string_view bytes) { EXPECT_TRUE(engine.Receive(asBytes(bytes))); }

    bool arm(std::uint32_t timeoutMs = 60000, std::uint32_t command = kCommand) {
        // The ids are those of the reply, which goes from the instrument to the host. The default
        // of a minute keeps the timeout out of tests that are not about it.
        return engine.StartResponseWait(sim::kInstrumentId, sim::kHostId, command, true, timeoutMs);
    }

    // What a connection does with a request.
    bool ask(std::uint32_t timeoutMs = 60000, std::uint32_t command = kCommand) {
        // The wait starts before the request leaves, so a reply that comes during Send() finds it.
        // If it cannot start, nothing is sent.
        return arm(timeoutMs, command) && engine.Send(request(command));
    }

    // The next three hand over what has happened since they were last called.
    Reports takeReports() {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_reports, {});
    }

    Reports awaitReports() {
        Reports reports;
        // Each try empties the record, so the reports must be kept from the try that found some.
        EXPECT_TRUE(eventually([&] { return !(reports = takeReports()).empty(); }));
        return reports;
    }

    std::vector<std::string> takeWrites() {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_writes, {});
    }

    std::string takeWritten() {
        const auto writes = takeWrites();
        return std::accumulate(writes.begin(), writes.end(), std::string());
    }

    // Sends an event to find out.
    bool isListening() {
        feed(frame(kEvent));
        // Exactly one report may be there: older ones that were not taken make this false too.
        return takeReports() == Reports{delivered(kEvent)};
    }

private:
    static bool write(void* context, ByteSpan bytes) {
        auto& self = *static_cast<EngineFixture*>(context);
        {
            const std::lock_guard lock(self.m_mutex);
            // Recorded before the hook decides, so a write that the hook fails is in the list as
            // well.
            self.m_writes.emplace_back(asText(bytes));
        }
        return self.onWrite(bytes);
    }

    static void report(void* context, E_ReceiveEvent event, E_Error code, const ErrorArgs& /*args*/) {
        auto& self = *static_cast<EngineFixture*>(context);
        EXPECT_EQ(event == E_ReceiveEvent::ReceiveMessageComplete, code == E_Error::Ok);
        Report report{code};
        if (event == E_ReceiveEvent::ReceiveMessageComplete) {
            // The message is fetched during the callback and kept, so that a test can look at it
            // after feed() has returned.
            self.lastMessage = newInternalMessage();
            EXPECT_TRUE(self.engine.GetMessage(self.lastMessage));
            report.command = InternalMessage::GetCommandId(self.lastMessage);
            report.payload = asText(InternalMessage::GetSegmentData(self.lastMessage));
        }
        {
            const std::lock_guard lock(self.m_mutex);
            // Recorded before the hook runs, so the report is there even if the hook throws.
            self.m_reports.push_back(report);
        }
        self.onReport(report);
    }

    std::mutex m_mutex;
    Reports m_reports;
    std::vector<std::string> m_writes;

protected:
    std::function<bool(ByteSpan)> onWrite = [](ByteSpan) { return true; };
    std::function<void(const Report&)> onReport = [](const Report&) {};
    CLockedPtr<InternalMessage> lastMessage;
    CRtSys rtSys;
    LogCapture log;
    // Declared last and so destroyed first, while the records and hooks that its callbacks use
    // still exist.
    CProtocolQor3 engine;
};
