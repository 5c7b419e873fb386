#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "connections/connections.h"
#include "connections/instrument_filter.h"
#include "connections/usb/usb_bulk.h"
#include "platform/named_lock.h"
#include "runtime/os/task.h"

// The name under which all processes lock one instrument. The serial number comes from the device, so whatever
// in it could lead to another object or file is escaped, in such a way that different numbers stay different.
std::string deviceLockName(const T_InstrumentInfo& info, std::string_view serialNumber);

// The connection to one USB instrument, which one process at a time may have open.
//
// Init() opens the link and hands it to the reader, and only the reader closes it: when a read fails, be it
// through an unplug or through the cancel of DeInit(). The reader never takes the in-use lock. So DeInit() can
// wait for it under that lock, and a link is closed exactly once, before the next is opened.
class CUsbConnections final : public CConnections, private CManagedTask {
public:
    // Identifies the device with that index. Where that fails, the device information keeps its defaults.
    CUsbConnections(CUniversalConnections& registry, InstrumentFilters filters, std::int32_t deviceIndex);
    ~CUsbConnections() override;

    // AlreadyInUse while another process has the instrument, Internal when the device cannot be opened, and
    // NotOperational when the filters reject it. A failure leaves nothing taken.
    E_Error Init() override;
    E_Error DeInit() override;

private:
    bool Write(ByteSpan bytes) override;

    void Identify();

    bool TakeDeviceLock();
    E_Error OpenLink();
    UsbHandle GetHandle();
    // Ends the link, if there is one, and waits until the reader has closed it.
    E_Error EndLink();
    // Once for each link, whether its end begins with the host or with the reader.
    void CancelRead(UsbHandle handle);

    void run() override;
    UsbHandle AwaitLink();
    std::int32_t ReadUntilFailure(UsbHandle handle);
    void CloseLink(UsbHandle handle);

    const std::int32_t m_deviceIndex;
    const InstrumentFilters m_filters;
    std::optional<platform::NamedLock> m_deviceLock;  // the reader's while m_handle is set, else Init()'s

    std::mutex m_mutex;  // guards all that follows
    std::condition_variable m_changed;
    UsbHandle m_handle = kNoUsbHandle;     // set by Init(), cleared by the reader
    UsbHandle m_cancelled = kNoUsbHandle;  // the last whose read was cancelled
    E_Error m_closeResult = E_Error::Ok;
    bool m_readerEnds = false;
};
