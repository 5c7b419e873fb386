#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connections/cloud/device_status.h"
#include "connections/cloud/http_client.h"
#include "connections/cloud/websocket_connection.h"
#include "connections/ports.h"
#include "runtime/os/event.h"
#include "runtime/os/sem.h"
#include "runtime/os/task.h"

// Asks the cloud service for the status of the devices that the host has listed, and keeps a connection for each
// that is online and passes the filter. It opens none of them.
class CWebsocketPorts final : public CPorts, public CManagedTask {
public:
    using DeviceIds = std::vector<std::string>;
    using StatusMap = std::map<std::string, T_CloudDeviceStatus>;

    static constexpr std::uint32_t kPollIntervalMs = 4000;

    CWebsocketPorts(CUniversalConnections& registry, InstrumentFilters filters,
                    std::uint32_t pollIntervalMs = kPollIntervalMs);
    // Breaks off a status request, deletes every connection and discards the device list.
    ~CWebsocketPorts() override;

    bool Start() override { return true; }

    // Both are process-wide, and may be called from any thread whether a manager exists or not. The next poll
    // takes up the list; the certificate is for the connections that are made from now on.
    static bool SetDeviceList(std::optional<DeviceIds> ids);
    static bool SetCertificateDescriptor(T_CertificateDescriptor certificate);

    // Asks in as few requests as the longest path allows, and passes over an id that fits in none. A failed
    // request leaves out its devices and all later ones. Only for the task once that runs.
    StatusMap QueryStatus(std::span<const std::string> ids);
    static std::vector<T_CloudDeviceStatus> ParseStatus(std::string_view reply);

private:
    bool ProbeStatusVersion(const std::string& id);

    void run() override;
    void TakeUpDeviceList();
    void ApplyDeviceList(const DeviceIds& ids);
    bool IsConfigured(const std::string& id) const;
    void RemoveOfflineDevices(const StatusMap& statuses, DeviceIds& removed);
    void RemoveDisconnectedDevices(DeviceIds& removed);
    void Requeue(const DeviceIds& removed);
    void ConnectPendingDevices(const StatusMap& statuses);
    void Connect(const T_CloudDeviceStatus& device);
    void OnDisconnect(const std::string& id);

    const std::uint32_t m_pollIntervalMs;
    std::stop_source m_stopRequests;
    CManualResetEvent m_stopEvent;

    CSem m_disconnectLock{"WebsocketPort disconnect list", E_SemType::Mutex};
    DeviceIds m_disconnectedIds;  // whose tunnel was lost since the last poll; guarded by m_disconnectLock

    // Only for the task.
    CHttpClient m_client;
    std::string_view m_statusPrefix;  // of the version that the service speaks; empty until that is known
    DeviceIds m_configuredIds;        // the valid ones of the host's list
    DeviceIds m_pendingIds;           // configured, and waiting for a connection
    std::map<std::string, std::unique_ptr<CWebsocketConnection>> m_connections;
};
