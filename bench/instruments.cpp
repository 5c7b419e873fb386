/*
 * Forks a child process that plays the instruments on loopback addresses, and offers a plain
 * blocking TCP client to time against them. The child builds its instruments and then sleeps until
 * it is killed, while the parent returns from the constructor and ends the child in the
 * destructor. Both processes derive the addresses from the same function, so nothing has to be
 * passed between them.
 */
#include "instruments.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <list>

#include "comparison.h"
#include "simulator/network_instrument.h"

namespace bench {
namespace {

sim::Payload document(const sim::Frame& request) {
    constexpr std::string_view kValue = R"(<Float Value="5.32400017e+01" />)";
    constexpr std::string_view kStart = "<Data><Spectrum>";
    constexpr std::string_view kEnd = "</Spectrum></Data>";
    // Measures the wrapping with only kEnd inside it; what is left of the 4096 bytes is for the
    // content before kEnd.
    const std::size_t room = Instruments::kDocumentSize - sim::commandResult(request, kEnd).bytes.size();
    std::string content(kStart);
    while (content.size() + kValue.size() <= room) {
        content += kValue;
    }
    // Whole values of 32 bytes rarely fit exactly, so up to 31 spaces bring the answer to the size
    // that Exchange insists on.
    content.resize(room, ' ');
    return sim::commandResult(request, content += kEnd);
}

[[noreturn]] void serve() {
    // Ends the child also when the parent dies without running the destructor.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::list<sim::NetworkInstrument> instruments;
    for (std::size_t i = 0; i < Instruments::kCount; ++i) {
        sim::NetworkInstrument& instrument =
            instruments.emplace_back(sim::Identity{.serialNumber = "SN" + std::to_string(i)}, Instruments::endpoint(i));
        instrument.hurry();
        if (i == Instruments::kDocumentSource) {
            // The document is built once, here, so that a request costs no more than a copy of it.
            instrument.setHandler(
                [answer =
                     document({.source = sim::kHostId, .destination = sim::kInstrumentId, .command = sim::kMeasure})](
                    const sim::Frame&) { return answer; });
        }
    }
    // pause() returns after a handled signal, hence the loop. Leaving it would destroy the
    // instruments.
    while (true) {
        pause();
    }
}

}  // namespace

Instruments::Instruments() : m_child(fork()) {
    require(m_child >= 0, "a process for the instruments");
    if (m_child == 0) {
        serve();
    }
}

Instruments::~Instruments() {
    kill(m_child, SIGKILL);
    // Collects the exit status, without which the killed child would stay as a zombie.
    waitpid(m_child, nullptr, 0);
}

sim::Endpoint Instruments::endpoint(std::size_t index) {
    return {{127, 0, 1, static_cast<std::uint8_t>(index + 1)}, sim::kDiscoveryPort};
}

BareSocket::BareSocket(const sim::Endpoint& instrument) : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
    const int on = 1;
    // Sends small requests at once instead of holding them back to be merged with later ones.
    setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(instrument.port), .sin_addr = {}, .sin_zero = {}};
    std::memcpy(&address.sin_addr, instrument.address.data(), instrument.address.size());
    require(connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "a connection");
}

BareSocket::~BareSocket() {
    close(m_socket);
}

void BareSocket::exchange(std::string_view request, std::span<char> reply) const {
    // MSG_WAITALL blocks until the whole reply is there, so a shorter count means an error or a
    // closed connection.
    if (send(m_socket, request.data(), request.size(), 0) != std::ssize(request) ||
        recv(m_socket, reply.data(), reply.size(), MSG_WAITALL) != std::ssize(reply)) {
        throw std::runtime_error("The bare socket lost its connection");
    }
}

}  // namespace bench
