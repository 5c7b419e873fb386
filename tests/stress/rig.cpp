#include "stress/rig.h"

#include <array>
#include <charconv>
#include <utility>

#include "simulator/network_instrument.h"
#include "simulator/usb_instrument.h"
#include "stress/process.h"
#include "support/scratch_certificates.h"
#include "system/network.h"

namespace stress {
namespace {

// Beyond every command id that means something to the library or the simulator.
std::atomic<std::uint32_t> g_nextNumber = 1000;
std::atomic<std::uint32_t> g_nextEventNumber = 0;

constexpr Referee::Results kRequestResults = {QOR_ERROR_UNKNOWN_DESTINATION, QOR_ERROR_CONNECTION,
                                              QOR_ERROR_PREVIOUS_MESSAGE_ACTIVE, QOR_ERROR_SEND_FAILED,
                                              QOR_ERROR_BUFFER_TOO_SMALL};

std::string tokenStart(const Station& station) {
    return '[' + station.name() + '#';
}

std::string token(const Station& station, std::uint32_t number) {
    return tokenStart(station) + std::to_string(number) + ']';
}

sim::Payload xmlAnswer(const Station& station, std::uint32_t number) {
    return sim::commandResult({.source = sim::kHostId, .destination = sim::kInstrumentId, .command = number},
                              "<Data><MeasureValue Name=\"" + token(station, number) + "\" /></Data>");
}

class UsbStation final : public Station {
public:
    UsbStation() {
        const std::string& serialNumber = *m_instrument.identity().serialNumber;
        setUp("USB", serialNumber, serialNumber);
        m_instrument.plug();
    }

    sim::Instrument& instrument() override { return m_instrument; }
    void leave() override { m_instrument.unplug(); }
    void comeBack() override { m_instrument.plug(); }
    void choke() override { m_instrument.setTakesData(false); }

private:
    sim::UsbInstrument m_instrument;
};

class TcpStation final : public Station {
public:
    explicit TcpStation(std::size_t index)
        : m_instrument({.serialNumber = "200000" + std::to_string(index),
                        .mac = {2, 0, 0, 0, 0, static_cast<std::uint8_t>(index)}}) {
        setUp("TCPIP", sim::toText(address()), m_instrument.identity().serialNumber);
    }

    const sim::Address& address() const { return m_instrument.address(); }
    sim::Instrument& instrument() override { return m_instrument; }

    // It goes on listening: one that has refused a connection is only found again after ten silent seconds.
    void leave() override {
        m_instrument.setDiscoverable(false);
        m_instrument.hangUp();
    }

    void comeBack() override {
        m_instrument.setReading(true);
        m_instrument.setDiscoverable(true);
    }

    void choke() override { m_instrument.setReading(false); }

private:
    sim::NetworkInstrument m_instrument;
};

class CloudStation final : public Station {
public:
    CloudStation(sim::CloudService& service, std::string id) : m_service(service), m_id(std::move(id)) {
        setUp("WS_", "WS_" + m_id, m_id);
        m_service.add({.id = m_id, .instrument = {m_instrument.address(), m_instrument.port()}, .serialNumber = m_id});
    }

    sim::Instrument& instrument() override { return m_instrument; }

    void leave() override {
        m_service.setOnline(m_id, false);
        m_service.dropTunnels(m_id);
    }

    void comeBack() override { m_service.setOnline(m_id, true); }
    void choke() override { m_service.freezeTunnels(m_id); }

private:
    sim::CloudService& m_service;
    const std::string m_id;
    sim::NetworkInstrument m_instrument;
};

}  // namespace

void Station::setUp(std::string link, std::string name, std::string serialNumber) {
    m_link = std::move(link);
    m_name = std::move(name);
    m_serialNumber = std::move(serialNumber);
    // Or the requests that it keeps would count as the library's memory.
    instrument().hurry();
    instrument().setHandler([this](const sim::Frame& request) {
        std::this_thread::sleep_for(m_delay.load());
        if (m_eventWithAnswers != 0 && instrument().requestCount() % 10 == 0) {
            sendEvent(m_eventWithAnswers);
        }
        return request.payload.isXml ? xmlAnswer(*this, request.command) : request.payload;
    });
}

bool Station::sendEvent(std::uint32_t id) {
    return instrument().sendEvent(id, sim::binary(sim::littleEndian32(g_nextEventNumber++) + m_name));
}

Request::Request(const Station& station) : Request(station, g_nextNumber++) {}

std::optional<Request> Request::answeredBy(const Station& station, std::string_view bytes) {
    const std::string start = tokenStart(station);
    const std::size_t found = bytes.find(start);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    std::from_chars(bytes.data() + found + start.size(), bytes.data() + bytes.size(), number);
    const Request request(station, number);
    return bytes == request.answer() ? std::optional(request) : std::nullopt;
}

std::string Request::answer() const {
    if (isXml()) {
        return xmlAnswer(m_station, m_number).bytes;
    }
    // Never destroyed: a host may exit while its threads make requests.
    static const auto* const kFilling = new std::string(sim::pattern(kLongestAnswer - 1024));
    const std::size_t limit = isLong() ? kFilling->size() : 2000;
    return token(m_station, m_number).append(*kFilling, 0, m_number * 7919U % limit);
}

int Request::send(Referee& referee) const {
    const std::string& name = m_station.name();
    return referee.call(isXml() ? "Send" : "SendBin", name, kRequestResults, [&] {
        return isXml() ? host::send(name, host::command(m_number)) : host::sendBin(name, answer(), m_number);
    });
}

host::Reply Request::sendReceive(Referee& referee) const {
    constexpr std::size_t kRoomForAnError = 1024;
    return sendReceive(referee, answer().size() + kRoomForAnError);
}

host::Reply Request::sendReceive(Referee& referee, std::size_t answerSize) const {
    const std::string& name = m_station.name();
    return referee.call(isXml() ? "SendReceive" : "SendReceiveBin", name, kRequestResults, [&] {
        return isXml() ? host::sendReceive(name, host::command(m_number), answerSize)
                       : host::sendReceiveBin(name, answer(), m_number, answerSize);
    });
}

int failedHandshake() {
    return kHandshakesMayFail ? QOR_ERROR_GENERIC : QOR_OK;
}

Rig::Rig(std::size_t stationsPerLink) {
    installCertificates({"bench"});
    for (std::size_t index = 0; index < stationsPerLink; ++index) {
        auto onNetwork = std::make_unique<TcpStation>(index);
        m_addresses.push_back(onNetwork->address());
        m_deviceIds.push_back("Device" + std::to_string(index));
        m_stations.push_back(std::make_unique<UsbStation>());
        m_stations.push_back(std::move(onNetwork));
        m_stations.push_back(std::make_unique<CloudStation>(m_service, m_deviceIds.back()));
    }
}

void Rig::announce() {
    std::vector<const char*> ids;
    for (const std::string& id : m_deviceIds) {
        ids.push_back(id.c_str());
    }
    m_referee.call("setCloudDeviceListEx, setIPAddressRangeEx", "", {}, [&] {
        setCloudDeviceListEx(ids.data(), static_cast<std::uint32_t>(ids.size()));
        host::lookAt(m_addresses);
        return QOR_OK;
    });
}

int Rig::start(bool opensUsbItself) {
    announce();
    const QOR_InitOptions options = {.address = {}, .tcpIp = 1, .usb = 1, .usbAutoInit = opensUsbItself, .cloud = 1};
    const int result = m_referee.call("init3", "", {QOR_ERROR_ALREADY_INITIALIZED},
                                      [&] { return init3(nullptr, nullptr, &options, sizeof options); });
    // init3 has replaced the addresses with its own.
    announce();
    return result;
}

int Rig::stop() {
    return m_referee.call("deInit", "", {}, deInit);
}

int Rig::open(const Station& station) {
    // An instrument may be unplugged, or go offline, before the library has heard of it. It may even be back on
    // another USB port, and opened there, while its old connection is still listed.
    const Referee::Results documented = {QOR_ERROR_UNKNOWN_DESTINATION,
                                         QOR_ERROR_CONNECTION,
                                         QOR_ERROR_CANCELLED,
                                         QOR_ERROR_INTERNAL,
                                         QOR_ERROR_ALREADY_IN_USE,
                                         QOR_ERROR_HTTP_SERVICE_UNAVAILABLE,
                                         failedHandshake()};
    return m_referee.call("initConnection", station.name(), documented,
                          [&] { return initConnection(station.name().c_str()); });
}

int Rig::close(const Station& station) {
    return m_referee.call("deinitConnection", station.name(), {QOR_ERROR_UNKNOWN_DESTINATION, QOR_ERROR_CONNECTION},
                          [&] { return deinitConnection(station.name().c_str()); });
}

int Rig::discover() {
    const std::string& id = m_deviceIds.front();
    std::array<char, 64> found{};
    std::uint32_t length = 0;
    const int result = m_referee.call("discoverCloudDeviceId", id, {QOR_ERROR_CANCELLED, failedHandshake()}, [&] {
        return discoverCloudDeviceId(id.c_str(), found.data(), found.size(), &length);
    });
    if (result == QOR_OK && found.data() != id) {
        ADD_FAILURE() << "discovered " << found.data() << " in place of " << id;
    }
    return result;
}

}  // namespace stress
