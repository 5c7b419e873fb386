#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "connections/cloud/certificate_cache.h"
#include "connections/cloud/device_status.h"
#include "connections/cloud/websocket.h"
#include "connections/connections.h"
#include "connections/ports.h"
#include "runtime/os/event.h"
#include "runtime/os/task.h"

// An instrument behind a websocket tunnel of the cloud service. Its task, which starts with the first opening,
// reads the tunnel.
//
// Lock order: the in-use lock, then m_websocketLock.
class CWebsocketConnection final : public CConnections, private CManagedTask {
public:
    // Called on the reader, with the device id, after it has closed a tunnel that was lost.
    using DisconnectCallback = std::function<void(const std::string& deviceId)>;

    // Attaches the connection to the registry of `ports`, which outlives it, and reports it there.
    // A `certificate` of the kind None stands for the default one.
    CWebsocketConnection(const CPorts& ports, const T_CloudDeviceStatus& device, DisconnectCallback onDisconnect,
                         T_CertificateDescriptor certificate);
    // Detaches and closes the connection and reports its removal.
    ~CWebsocketConnection() override;

    E_Error Init() override;
    E_Error DeInit() override;

private:
    struct Loss {
        std::uint32_t tunnel;
        std::int64_t reason;  // what CWebsocket::receive() returned
    };

    bool Write(ByteSpan bytes) override;
    E_Error OpenTunnel(std::unique_ptr<CWebsocket>& websocket) const;

    void run() override;
    std::optional<Loss> ReadTunnel(MutableByteSpan buffer);
    void CloseLostTunnel(const Loss& loss);

    const CPorts& m_ports;
    const std::string m_deviceId;
    const DisconnectCallback m_onDisconnect;
    const T_CertificateDescriptor m_certificate;

    // The reader holds this for as long as it reads a tunnel. The two members below are changed with both locks
    // held, so either lock lets one read them.
    CLockSem m_websocketLock;
    std::unique_ptr<CWebsocket> m_websocket;  // null while closed
    std::uint32_t m_tunnel = 0;               // counts the openings

    CManualResetEvent m_startEvent;  // set while a tunnel is open, and for the reader's end
    std::atomic<bool> m_readerEnds = false;
};
