#include "connections/tcp/ip_ports.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "connections/tcp/udp_handler.h"
#include "runtime/log/elm_log.h"
#include "runtime/object/process_wide.h"
#include "runtime/os/clock.h"

namespace {

constexpr std::chrono::seconds kQueryInterval{1};
constexpr std::int32_t kAddressListTimeoutMs = 30000;
// Keeps a failure that lasts from filling the log and a processor.
constexpr std::uint32_t kPauseAfterFailureMs = 100;

struct AddressList {
    CSem lock{"SyncIpAdrList", E_SemType::Mutex};
    std::vector<std::uint32_t> addresses;  // guarded by `lock`
    std::atomic<bool> changed = false;     // written under `lock`
};

CProcessWide<AddressList> g_addressList;

}  // namespace

CIPPorts::CIPPorts(CUniversalConnections& registry, InstrumentFilters filters)
    : CPorts(E_LinkType::LinkTCPIP, registry, std::move(filters)), CManagedTask("IP Ports") {}

CIPPorts::~CIPPorts() {
    m_stop.request_stop();
    join();

    const CSemGuard lock(g_addressList->lock);
    g_addressList->addresses.clear();
    g_addressList->changed = false;
}

bool CIPPorts::Start() {
    return platform::startSockets();
}

bool CIPPorts::SetIPAddressList(std::vector<std::uint32_t> addresses) {
    if (addresses.empty()) {
        ELM(ELM_WARNING, "No IP adress list was configured");
        return false;
    }
    const CSemGuard lock(g_addressList->lock, kAddressListTimeoutMs);
    if (!lock) {
        ELM(ELM_WARNING, "IP address list could not be set due timeout happened");
        return false;
    }
    g_addressList->addresses = std::move(addresses);
    g_addressList->changed = true;
    return true;
}

void CIPPorts::run() {
    const std::optional<std::uint16_t> port = m_socket.bindUdp();
    if (!port) {
        ELM(ELM_SEVERE, "Can not determine port number for UDP handler");
        return;
    }
    m_replyPort = *port;

    Reactor& reactor = Reactor::Instance();
    const UDPHandlerCommDll discoveryHandler(m_socket, *this, reactor, m_repository);
    ELM(ELM_LOG, "Enter reactor loop");
    Serve(reactor);
    ELM(ELM_LOG, "Leave reactor loop");
    m_repository.Clear();
    reactor.Reset();
}

void CIPPorts::Serve(Reactor& reactor) {
    const std::stop_callback interruption(m_stop.get_token(), [&reactor] { reactor.Interrupt(); });
    while (!m_stop.stop_requested()) {
        try {
            ServeOnce(reactor);
        } catch (const std::exception& error) {
            // Having no memory or thread for one more instrument is no reason to stop serving the others.
            ELM(ELM_SEVERE, "Error in reactor loop: %s", error.what());
            sleepMs(kPauseAfterFailureMs);
        }
    }
}

void CIPPorts::ServeOnce(Reactor& reactor) {
    if (g_addressList->changed) {
        UpdateTargets();
    }
    const int ready = reactor.HandleEvents(kQueryInterval);
    if (ready < 0) {
        sleepMs(kPauseAfterFailureMs);
    }

    // Queries follow each quiet second. Under traffic they go out when the count of whole seconds is two further.
    const auto now = std::chrono::steady_clock::now();
    const Second second = std::chrono::floor<std::chrono::seconds>(now);
    if ((ready == 0 || second > m_lastQuery + kQueryInterval) && !m_stop.stop_requested()) {
        m_lastQuery = second;
        SendQueries();
        m_repository.Sweep(now);
    }
}

void CIPPorts::UpdateTargets() {
    const CSemGuard lock(g_addressList->lock, kAddressListTimeoutMs);
    if (!lock) {
        ELM(ELM_WARNING, "IP address list could not be configured due timeout happened");
        return;
    }
    m_targets.clear();
    for (const std::uint32_t address : g_addressList->addresses) {
        m_targets.push_back({{address, kDiscoveryPort}, makeDiscoveryQuery(m_replyPort)});
        ELM(ELM_LOG, "Device discovery query will be sent to %s",
            formatIpAddress(address) + ':' + std::to_string(m_replyPort));
    }
    g_addressList->changed = false;
}

void CIPPorts::SendQueries() {
    for (auto target = m_targets.begin(); target != m_targets.end(); ++target) {
        // Queries to vacant addresses linger in the socket's buffer. When they fill it, the next round begins
        // here, or the end of a long list would never be asked.
        if (m_socket.sendTo(target->address, target->query).status == platform::SocketResult::Status::WouldBlock) {
            std::rotate(m_targets.begin(), target, m_targets.end());
            return;
        }
    }
}
