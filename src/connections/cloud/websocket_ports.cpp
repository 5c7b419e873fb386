#include "connections/cloud/websocket_ports.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <utility>

#include "connections/cloud/cloud_requests.h"
#include "runtime/log/elm_log.h"
#include "runtime/object/process_wide.h"
#include "runtime/text/strings.h"

namespace {

constexpr std::int32_t kLockTimeoutMs = 30000;
constexpr std::int32_t kRequeueTimeoutMs = 5000;

constexpr std::string_view kStatusPrefixV1 = "/v1/status/device/";
constexpr std::string_view kStatusPrefixV2 = "/v2/status/device/";
constexpr std::size_t kLongestStatusPath = 1499;
static_assert(kStatusPrefixV1.size() == kStatusPrefixV2.size());

struct DeviceList {
    CSem lock{"SyncWebsocketIdList", E_SemType::Binary};
    CWebsocketPorts::DeviceIds ids;  // guarded by lock
    std::atomic<bool> changed = false;
};

struct ConnectionCertificate {
    CSem lock{"SyncCertificate", E_SemType::Binary};
    T_CertificateDescriptor descriptor;  // guarded by lock
};

CProcessWide<DeviceList> g_deviceList;
CProcessWide<ConnectionCertificate> g_connectionCertificate;

T_CertificateDescriptor connectionCertificate() {
    const CSemGuard guard(g_connectionCertificate->lock);
    return g_connectionCertificate->descriptor;
}

// Whether a status path whose list of ids has `listed` characters has room for a comma and `id`.
bool fitsStatusPath(std::size_t listed, const std::string& id) {
    return kStatusPrefixV1.size() + listed + 1 + id.size() <= kLongestStatusPath;
}

// The list of ids, with commas between them, for each status request.
std::vector<std::string> joinInBatches(std::span<const std::string> ids) {
    std::vector<std::string> batches;
    for (const std::string& id : ids) {
        if (!batches.empty() && fitsStatusPath(batches.back().size(), id)) {
            batches.back().append(",").append(id);
        } else if (fitsStatusPath(0, id)) {
            batches.push_back(id);
        }
    }
    return batches;
}

}  // namespace

CWebsocketPorts::CWebsocketPorts(CUniversalConnections& registry, InstrumentFilters filters,
                                 std::uint32_t pollIntervalMs)
    : CPorts(E_LinkType::LinkWebsocket, registry, std::move(filters)),
      CManagedTask("Websocket ports"),
      m_pollIntervalMs(pollIntervalMs),
      m_client(GetCloudDomainName(), /*useTls=*/true, "CWebsocketPorts", m_stopRequests.get_token()) {}

CWebsocketPorts::~CWebsocketPorts() {
    m_stopEvent.set();
    m_stopRequests.request_stop();
    join();
    m_connections.clear();

    const CSemGuard guard(g_deviceList->lock);
    g_deviceList->ids.clear();
    g_deviceList->changed = false;
}

bool CWebsocketPorts::SetDeviceList(std::optional<DeviceIds> ids) {
    if (!ids) {
        ELM(ELM_WARNING, "No device identifier list was configured");
        return false;
    }
    const CSemGuard guard(g_deviceList->lock, kLockTimeoutMs);
    if (!guard) {
        ELM(ELM_WARNING, "Device identifier list could not be set due timeout happened");
        return false;
    }
    g_deviceList->ids = std::move(*ids);
    g_deviceList->changed = true;
    return true;
}

bool CWebsocketPorts::SetCertificateDescriptor(T_CertificateDescriptor certificate) {
    const CSemGuard guard(g_connectionCertificate->lock, kLockTimeoutMs);
    if (!guard) {
        ELM(ELM_WARNING, "Certificate could not be set due timeout happened");
        return false;
    }
    g_connectionCertificate->descriptor = std::move(certificate);
    return true;
}

CWebsocketPorts::StatusMap CWebsocketPorts::QueryStatus(std::span<const std::string> ids) {
    const auto first =
        std::find_if(ids.begin(), ids.end(), [](const std::string& id) { return fitsStatusPath(0, id); });
    if (first == ids.end() || (m_statusPrefix.empty() && !ProbeStatusVersion(*first))) {
        return {};
    }
    StatusMap statuses;
    for (const std::string& batch : joinInBatches(ids)) {
        std::string reply;
        if (m_client.get(std::string(m_statusPrefix) + batch, reply) != E_Error::Ok || reply.empty()) {
            break;
        }
        for (const T_CloudDeviceStatus& status : ParseStatus(reply)) {
            statuses[status.id] = status;
        }
    }
    return statuses;
}

// A service that speaks only the second version answers the first with "bad request".
bool CWebsocketPorts::ProbeStatusVersion(const std::string& id) {
    std::string ignored;
    switch (m_client.get(std::string(kStatusPrefixV1) + id, ignored)) {
        case E_Error::Ok: m_statusPrefix = kStatusPrefixV1; return true;
        case E_Error::HttpBadRequest: m_statusPrefix = kStatusPrefixV2; return true;
        default: return false;
    }
}

std::vector<T_CloudDeviceStatus> CWebsocketPorts::ParseStatus(std::string_view reply) {
    std::vector<T_CloudDeviceStatus> statuses;
    for (const std::string& line : split(reply, '\n')) {
        if (std::optional<T_CloudDeviceStatus> status = ParseStatusLine(line)) {
            statuses.push_back(std::move(*status));
        }
    }
    return statuses;
}

void CWebsocketPorts::run() {
    m_client.open();
    do {
        if (g_deviceList->changed) {
            TakeUpDeviceList();
        }
        const StatusMap statuses = QueryStatus(m_configuredIds);
        DeviceIds removed;
        RemoveOfflineDevices(statuses, removed);
        RemoveDisconnectedDevices(removed);
        Requeue(removed);
        ConnectPendingDevices(statuses);
    } while (!m_stopEvent.wait(m_pollIntervalMs));
}

void CWebsocketPorts::TakeUpDeviceList() {
    CSemGuard guard(g_deviceList->lock, kLockTimeoutMs);
    g_deviceList->changed = false;
    if (!guard) {
        ELM(ELM_WARNING, "Device identifier list could not be configured due timeout happened");
        return;
    }
    ApplyDeviceList(g_deviceList->ids);
    // Closing a tunnel takes time, for which a host that sets its next list need not wait.
    guard.release();
    std::erase_if(m_connections, [this](const auto& entry) { return !IsConfigured(entry.first); });
}

void CWebsocketPorts::ApplyDeviceList(const DeviceIds& ids) {
    m_configuredIds.clear();
    m_pendingIds.clear();
    for (const std::string& id : ids) {
        if (!isCloudIdentifier(id)) {
            ELM(ELM_WARNING, "Found invalid device identifier: %s", id);
            continue;
        }
        m_configuredIds.push_back(id);
        if (!m_connections.contains(id)) {
            m_pendingIds.push_back(id);
        }
    }
}

bool CWebsocketPorts::IsConfigured(const std::string& id) const {
    return std::find(m_configuredIds.begin(), m_configuredIds.end(), id) != m_configuredIds.end();
}

void CWebsocketPorts::RemoveOfflineDevices(const StatusMap& statuses, DeviceIds& removed) {
    for (const auto& [id, status] : statuses) {
        if (!status.online && m_connections.contains(id)) {
            ELM(ELM_LOG, "Cloud device %s is removed (not connected)", id);
            removed.push_back(id);
            m_connections.erase(id);
        }
    }
}

void CWebsocketPorts::RemoveDisconnectedDevices(DeviceIds& removed) {
    CSemGuard guard(m_disconnectLock);
    const DeviceIds disconnected = std::exchange(m_disconnectedIds, {});
    // Deleting a connection waits for its reader, which may be on its way into OnDisconnect().
    guard.release();
    for (const std::string& id : disconnected) {
        if (m_connections.contains(id)) {
            ELM(ELM_LOG, "Cloud device %s is removed (disconnected)", id);
            removed.push_back(id);
            m_connections.erase(id);
        }
    }
}

void CWebsocketPorts::Requeue(const DeviceIds& removed) {
    if (removed.empty()) {
        return;
    }
    const CSemGuard guard(g_deviceList->lock, kRequeueTimeoutMs);
    if (!guard) {
        ELM(ELM_WARNING, "%i identifier couldn't be added back, because mutex could not be acquired.", removed.size());
        return;
    }
    std::copy_if(removed.begin(), removed.end(), std::back_inserter(m_pendingIds),
                 [this](const std::string& id) { return IsConfigured(id); });
}

void CWebsocketPorts::ConnectPendingDevices(const StatusMap& statuses) {
    for (std::string& id : std::exchange(m_pendingIds, {})) {
        if (const auto status = statuses.find(id); status != statuses.end() && status->second.online) {
            Connect(status->second);
        } else {
            m_pendingIds.push_back(std::move(id));
        }
    }
}

void CWebsocketPorts::Connect(const T_CloudDeviceStatus& device) {
    if (!MatchInstrumentFilter(device.information, GetFilters())) {
        ELM(ELM_WARNING, "Removed unauthorized websocket device from list %s", device.id);
    } else if (!m_connections.contains(device.id)) {
        const auto onDisconnect = [this](const std::string& id) { OnDisconnect(id); };
        m_connections[device.id] =
            std::make_unique<CWebsocketConnection>(*this, device, onDisconnect, connectionCertificate());
    }
}

void CWebsocketPorts::OnDisconnect(const std::string& id) {
    const CSemGuard guard(m_disconnectLock);
    m_disconnectedIds.push_back(id);
}
