#include "connections/usb/usb_ports.h"

#include <exception>
#include <string>
#include <utility>

#include "connections/event_message_handler.h"
#include "connections/qor_rt_sys.h"
#include "connections/universal_connections.h"
#include "connections/usb/usb_connections.h"
#include "connections/usb/usb_descriptors.h"
#include "runtime/log/elm_log.h"
#include "settings.h"

namespace {

constexpr std::uint32_t kQueueCapacity = 100;

}  // namespace

CUsbPorts::CUsbPorts(CUniversalConnections& registry, InstrumentFilters filters)
    : CPorts(E_LinkType::LinkUSB, registry, std::move(filters)), CManagedTask("USB Ports"), m_queue(kQueueCapacity) {
    m_usbRuns = USBBULK_Init(OnUsbEvent, this);
    try {
        for (const T_InstrumentFilter& filter : GetFilters()) {
            for (std::uint32_t variant = 0; variant < kProductIdsPerFamily; ++variant) {
                USBBULK_AddAllowedDeviceItem(settings::kUsbVendorId,
                                             static_cast<std::uint16_t>(filter.family + variant * kProductIdStep));
            }
        }
    } catch (const std::exception&) {
        USBBULK_Exit();  // or it would call back into a manager that never came to be
        throw;
    }
    const T_UsbDevices devices = USBBULK_GetNumAvailableDevices();
    ELM(ELM_LOG, "ndev %i, mask %i", devices.count, devices.mask);
}

CUsbPorts::~CUsbPorts() {
    // Only a task that serves the queue makes room in it.
    if (m_started && isStarted()) {
        m_queue.send({.kind = E_Kind::Stop}, E_SendMode::WaitForRoom);
    }
    join();
    for (auto& port : m_ports) {
        port.reset();
    }
    USBBULK_Exit();
    ELM(ELM_LOG, "Exit USB Device Stack");
}

bool CUsbPorts::Start() {
    m_started = m_usbRuns;
    return m_started;
}

bool CUsbPorts::SetInstrumentChangedHandler(T_InstrumentChangedHandler* handler, void* context) {
    return !HasInstrumentChangedHandler() && CPorts::SetInstrumentChangedHandler(handler, context);
}

void CUsbPorts::OnUsbEvent(void* context, std::int32_t index, E_UsbEvent event) {
    ELM(ELM_LOG, "USB callback with index %d invoked.", index);
    if (index < 0 || index >= kMaxUsbDevices) {
        return;
    }
    auto& queue = static_cast<CUsbPorts*>(context)->m_queue;
    if (event == E_UsbEvent::Appeared) {
        ELM(ELM_LOG, "USB port %d added.", index);
        queue.send({USBBULK_GetNumAvailableDevices(), E_Kind::Attached, index}, E_SendMode::NoWait);
    } else if (event == E_UsbEvent::Gone) {
        ELM(ELM_LOG, "USB port %d removed.", index);
        queue.send({USBBULK_GetNumAvailableDevices(), E_Kind::Removed, index}, E_SendMode::NoWait);
    }
}

void CUsbPorts::run() {
    if (!m_started) {
        return;
    }
    while (const auto event = m_queue.receive(CMsgM::kWaitForever)) {
        if (event->kind == E_Kind::Stop) {
            return;
        }
        try {
            Handle(*event);
        } catch (const std::exception& exception) {
            ELM(ELM_FATAL, "USB port %d could not be served: %s", event->index, exception.what());
        }
    }
}

void CUsbPorts::Handle(const T_UsbPortEvent& event) {
    if (event.kind == E_Kind::Attached) {
        if (AddPort(event.index)) {
            m_devices = event.devices;
        }
        return;
    }
    if (!RemovePort(event.index)) {
        return;
    }
    const T_UsbDevices devices = USBBULK_GetNumAvailableDevices();
    if (devices.count >= m_devices.count) {
        ELM(ELM_FATAL, "USB ports inconsistent, please restart driver");
    } else {
        m_devices = devices;
    }
}

bool CUsbPorts::AddPort(std::int32_t index) {
    if (m_ports[index]) {
        ELM(ELM_FATAL, "USB port %d is still active", index);
        return false;
    }
    auto connection = std::make_unique<CUsbConnections>(GetRegistry(), GetFilters(), index);
    if (g_usbAutoInit && connection->Init() != E_Error::Ok) {
        ELM(ELM_FATAL, "Problems with USB port %d initialization. (Could also be JLINK!)", index);
        return false;
    }
    // A message that comes while the instrument is being opened becomes no event.
    connection->SetReceiver(&CEventMessageHandler::GetInstance());
    m_ports[index] = std::move(connection);
    if (!GetRegistry().Attach(*m_ports[index])) {
        ELM(ELM_FATAL, "USB Connection could not be registered to Universal Connection");
        return false;
    }
    ReportInstrumentChanged(E_InstrumentChange::Attached, m_ports[index]->GetIdentifier());
    return true;
}

bool CUsbPorts::RemovePort(std::int32_t index) {
    auto connection = std::move(m_ports[index]);
    if (!connection) {
        return true;
    }
    const std::string identifier = connection->GetIdentifier();
    const bool wasAttached = GetRegistry().Detach(*connection);
    connection.reset();  // waits for a request in progress
    if (wasAttached) {
        ReportInstrumentChanged(E_InstrumentChange::Removed, identifier);
    } else {
        ELM(ELM_FATAL, "USB Connection could not be deregistered of Universal Connection");
    }
    return wasAttached;
}
