#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/cloud_service.h"
#include "simulator/instrument.h"
#include "stress/referee.h"

namespace stress {

// An instrument on one of the links. Its answers name the station and the request that they belong to.
// One thread at a time may change its presence.
class Station {
public:
    virtual ~Station() = default;

    // An identifier that stays the same when the instrument comes back.
    const std::string& name() const { return m_name; }
    const std::string& serialNumber() const { return m_serialNumber; }
    // How the primary identifiers of its link begin.
    const std::string& link() const { return m_link; }

    virtual sim::Instrument& instrument() = 0;
    // Breaks the connection and is no longer to be found.
    virtual void leave() = 0;
    virtual void comeBack() = 0;
    // Takes no more data until it leaves.
    virtual void choke() = 0;

    // Has the instrument send this event before every tenth answer, where it cannot cross a request.
    void sendEventWithAnswers(std::uint32_t id) { m_eventWithAnswers = id; }
    // Its data is the event's number, and then the name of the station.
    bool sendEvent(std::uint32_t id);
    // Delays the answers from now on.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }

protected:
    // The constructor of each link's station ends with this.
    void setUp(std::string link, std::string name, std::string serialNumber);

private:
    std::string m_link;
    std::string m_name;
    std::string m_serialNumber;
    std::atomic<std::chrono::milliseconds> m_delay{};
    std::atomic<std::uint32_t> m_eventWithAnswers = 0;
};

// A request that no other is like. Its number is its command id, by which the library tells a late answer from the
// one that it waits for, and decides whether it is XML or binary, and how long.
class Request {
public:
    // No answer is longer.
    static constexpr std::size_t kLongestAnswer = 100 << 10;

    explicit Request(const Station& station);
    // The request to `station` of which `bytes` are the intact answer.
    static std::optional<Request> answeredBy(const Station& station, std::string_view bytes);

    std::uint32_t number() const { return m_number; }
    // Most answers are short, and a few may be longer than any link's buffer.
    bool isLong() const { return !isXml() && m_number % 101 == 0; }
    std::string answer() const;

    int send(Referee& referee) const;
    host::Reply sendReceive(Referee& referee) const;
    host::Reply sendReceive(Referee& referee, std::size_t answerSize) const;

private:
    Request(const Station& station, std::uint32_t number) : m_station(station), m_number(number) {}

    bool isXml() const { return m_number % 2 == 0; }

    const Station& m_station;
    const std::uint32_t m_number;
};

// The result of a handshake that failed through no fault of the library; QOR_OK where none does.
int failedHandshake();

// The same number of stations on each link, and the library's start and stop with them.
class Rig {
public:
    explicit Rig(std::size_t stationsPerLink);

    // USB, TCP/IP and cloud in turn.
    const std::vector<std::unique_ptr<Station>>& stations() const { return m_stations; }
    Referee& referee() { return m_referee; }

    // Tells the library where the stations are, which it forgets with each stop.
    void announce();
    int start(bool opensUsbItself = false);
    int stop();

    int open(const Station& station);
    int close(const Station& station);
    // Has the cloud service look a device up, which takes a connection and a handshake of its own.
    int discover();

private:
    Referee m_referee;
    sim::CloudService m_service;
    std::vector<std::unique_ptr<Station>> m_stations;
    std::vector<sim::Address> m_addresses;
    std::vector<std::string> m_deviceIds;
};

}  // namespace stress
