#include "connections/cloud/websocket_connection.h"

#include <utility>
#include <vector>

#include "connections/cloud/cloud_requests.h"
#include "connections/cloud/http_client.h"
#include "connections/event_message_handler.h"
#include "connections/universal_connections.h"
#include "runtime/log/elm_log.h"

namespace {

constexpr std::size_t kReceiveBufferSize = 65536;
constexpr std::size_t kLongestResourcePath = 499;

}  // namespace

CWebsocketConnection::CWebsocketConnection(const CPorts& ports, const T_CloudDeviceStatus& device,
                                           DisconnectCallback onDisconnect, T_CertificateDescriptor certificate)
    : CConnections(E_LinkType::LinkWebsocket, ports.GetRegistry(), "WS_" + device.id),
      CManagedTask("CWebsocketConnection"),
      m_ports(ports),
      m_deviceId(device.id),
      m_onDisconnect(std::move(onDisconnect)),
      m_certificate(std::move(certificate)) {
    SetDevice(device.serialNumber, device.information);
    SetReceiver(&CEventMessageHandler::GetInstance());
    GetRegistry().Attach(*this);
    m_ports.ReportInstrumentChanged(E_InstrumentChange::Attached, GetIdentifier());
}

CWebsocketConnection::~CWebsocketConnection() {
    Retire();
    m_readerEnds = true;
    DeInit();
    m_startEvent.set();
    join();
    m_ports.ReportInstrumentChanged(E_InstrumentChange::Removed, GetIdentifier());
    ELM(ELM_LOG, "WebsocketConnections deinitialized");
}

E_Error CWebsocketConnection::Init() {
    const CSemGuard inUse(GetInUseLock());
    if (!inUse) {
        ELM(ELM_WARNING, "[%s] Can't perform init. Another init process is pending.", GetIdentifier());
        return E_Error::TakeSemaphore;
    }
    if (IsOpened()) {
        ELM(ELM_LOG, "Websocket connection already initialized. Doing nothing.");
        return E_Error::Ok;
    }
    std::unique_ptr<CWebsocket> websocket;
    if (const E_Error result = OpenTunnel(websocket); result != E_Error::Ok) {
        return result;
    }
    if (!isStarted() && !start()) {
        return E_Error::OperatingSystem;
    }

    const CSemGuard guard(m_websocketLock);
    m_websocket = std::move(websocket);
    ++m_tunnel;
    ELM(ELM_LOG, "Websocket initialized");
    MarkOpened();
    m_startEvent.set();
    return E_Error::Ok;
}

E_Error CWebsocketConnection::OpenTunnel(std::unique_ptr<CWebsocket>& websocket) const {
    CHttpClient client(GetCloudDomainName(), /*useTls=*/true, m_deviceId, GetStopToken());
    if (m_certificate.kind != T_CertificateDescriptor::Kind::None) {
        client.setCertificate(m_certificate);
    }
    if (const E_Error result = client.open(); result != E_Error::Ok) {
        ELM(ELM_LOG, "Websocket: Initialization of http connection error: %d", result);
        return result;
    }
    const std::string path = "/v0/device/" + m_deviceId + "/proxy/v1/websocket";
    if (path.size() > kLongestResourcePath) {
        ELM(ELM_LOG, "Websocket: Failed to create server resource path for identifier: %s", m_deviceId);
        return E_Error::InvalidParameter;
    }
    CHttpClient::Upgrade upgrade = client.openWebsocket(path, "qor3");
    if (upgrade.result != E_Error::Ok) {
        ELM(ELM_LOG, "Websocket: Failed to upgrade http connection to websocket for identifier: %s. Error %u.",
            m_deviceId, upgrade.result);
    }
    websocket = std::move(upgrade.websocket);
    return upgrade.result;
}

E_Error CWebsocketConnection::DeInit() {
    const CSemGuard inUse(GetInUseLock());
    if (!inUse) {
        ELM(ELM_WARNING, "[%s] Can't perform deInit. Another deInit process is pending.", GetIdentifier());
        return E_Error::TakeSemaphore;
    }
    if (!MarkClosed()) {
        ELM(ELM_LOG, "Websocket connection already uninitialized. Doing nothing.");
        return E_Error::Ok;
    }
    m_startEvent.reset();
    // This ends the reader's receive, and so makes it give up the lock.
    m_websocket->close();
    const CSemGuard guard(m_websocketLock);
    m_websocket.reset();
    return E_Error::Ok;
}

bool CWebsocketConnection::Write(ByteSpan bytes) {
    if (!m_websocket) {
        ELM(ELM_SEVERE, "Websocket Write function is null");
        return false;
    }
    return std::cmp_equal(m_websocket->send(bytes), bytes.size());
}

void CWebsocketConnection::run() {
    std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    while (!m_readerEnds) {
        m_startEvent.wait();
        if (const std::optional<Loss> loss = ReadTunnel(buffer)) {
            CloseLostTunnel(*loss);
        }
    }
}

// Returns nothing when the tunnel was closed from this end.
std::optional<CWebsocketConnection::Loss> CWebsocketConnection::ReadTunnel(MutableByteSpan buffer) {
    const CSemGuard guard(m_websocketLock);
    while (IsOpened()) {
        const std::int64_t received = m_websocket->receive(buffer);
        if (received > 0) {
            GetProtocol().Receive(buffer.first(static_cast<std::size_t>(received)));
        } else if (IsOpened()) {
            ReportLinkLost();
            return Loss{m_tunnel, received};
        }
    }
    return std::nullopt;
}

void CWebsocketConnection::CloseLostTunnel(const Loss& loss) {
    if (loss.reason == CWebsocket::kClosed) {
        ELM(ELM_WARNING, "Connection: Websocket identifer %s. Websocket closed", m_deviceId);
    } else {
        ELM(ELM_WARNING, "Connection: Websocket identifer %s error. Error code: %d", m_deviceId, loss.reason);
    }
    CSemGuard inUse(GetInUseLock());
    // A host that was told of the loss may have closed the connection and opened a new tunnel by now.
    if (m_tunnel != loss.tunnel) {
        return;
    }
    DeInit();
    inUse.release();
    if (m_onDisconnect) {
        m_onDisconnect(m_deviceId);
    }
}
