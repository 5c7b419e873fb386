#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "connections/ports.h"
#include "connections/usb/usb_bulk.h"
#include "runtime/os/msg_queue.h"
#include "runtime/os/task.h"

class CUsbConnections;

// Keeps one connection for each USB instrument that is plugged in. The USB layer's notifications reach the task
// "USB Ports" through a queue; that task alone makes, opens, attaches and deletes connections. One at a time.
class CUsbPorts final : public CPorts, public CManagedTask {
public:
    // Starts the USB layer, for the product ids of every family in `filters`.
    CUsbPorts(CUniversalConnections& registry, InstrumentFilters filters);
    // Lets the task work off its queue, then deletes the connections without reporting them.
    ~CUsbPorts() override;

    bool Start() override;
    // Takes the first handler only.
    bool SetInstrumentChangedHandler(T_InstrumentChangedHandler* handler, void* context) override;

    // The UsbChangeCallback, with the manager as its context.
    static void OnUsbEvent(void* context, std::int32_t index, E_UsbEvent event);

private:
    enum class E_Kind : std::uint32_t { Attached = 1, Removed = 2, Stop = 3 };

    struct T_UsbPortEvent {
        T_UsbDevices devices{};  // as the callback saw them
        E_Kind kind = E_Kind::Stop;
        std::int32_t index = 0;
    };

    void run() override;
    void Handle(const T_UsbPortEvent& event);
    bool AddPort(std::int32_t index);
    // False when the registry did not know the connection.
    bool RemovePort(std::int32_t index);

    CMsgQueue<T_UsbPortEvent> m_queue;
    bool m_usbRuns = false;
    bool m_started = false;

    // The task's, and the destructor's once the task has ended.
    std::array<std::unique_ptr<CUsbConnections>, kMaxUsbDevices> m_ports;
    T_UsbDevices m_devices;  // after the last successful add or removal
};
