#include "platform/usb.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

// In this order: the first makes the second define its GUIDs, and a macro of the third would break the second.
#include <initguid.h>
#include <usbioctl.h>
#include <winusb.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/owned.h"
#include "settings.h"

namespace platform {
namespace {

constexpr GUID kInstrumentInterface = [] {
    const auto& bytes = settings::kUsbInterfaceGuid;
    const auto word = [&](std::size_t at) { return static_cast<WORD>(bytes[at] << 8 | bytes[at + 1]); };
    GUID guid = {DWORD{word(0)} << 16 | word(2), word(4), word(6), {}};
    std::copy(bytes.begin() + 8, bytes.end(), guid.Data4);
    return guid;
}();

using Handle = Owned<void, CloseHandle>;
using WinUsbHandle = Owned<void, WinUsb_Free>;
using DeviceInfoSet = Owned<void, SetupDiDestroyDeviceInfoList>;

int lastFailure() {
    return -std::max(static_cast<int>(GetLastError()), 1);
}

// Device paths are ASCII, and Windows reports one and the same path now in upper and now in lower case.
std::string normalPath(std::wstring_view path) {
    std::string normal;
    for (const wchar_t character : path) {
        normal += static_cast<char>(character >= L'A' && character <= L'Z' ? character - L'A' + L'a' : character);
    }
    return normal;
}

Handle openPath(const std::string& path, DWORD access, DWORD flags) {
    const HANDLE file =
        CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    return Handle(file != INVALID_HANDLE_VALUE ? file : nullptr);
}

struct DeviceInterface {
    std::string path;
    DEVINST node = 0;
};

std::optional<DeviceInterface> detailsOf(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& entry) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &size, nullptr);
    std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_W> details(size / sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1);
    details[0].cbSize = sizeof details[0];
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &entry, details.data(), size, nullptr, &device)) {
        return std::nullopt;
    }
    return DeviceInterface{normalPath(details.data()->DevicePath), device.DevInst};
}

std::optional<std::vector<DeviceInterface>> presentInterfaces(const GUID& kind) {
    const HDEVINFO raw = SetupDiGetClassDevsW(&kind, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (raw == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const DeviceInfoSet set(raw);
    std::vector<DeviceInterface> found;
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kind, index, &entry); ++index) {
        if (auto details = detailsOf(set.get(), entry)) {
            found.push_back(std::move(*details));
        }
    }
    // A list that broke off would make the devices behind the break look unplugged.
    if (GetLastError() != ERROR_NO_MORE_ITEMS) {
        return std::nullopt;
    }
    return found;
}

// The hexadecimal number after `label` in a path like \\?\usb#vid_1234&pid_0001#..., or 0.
std::uint16_t numberAfter(std::string_view label, std::string_view path) {
    std::uint16_t number = 0;
    if (const std::size_t at = path.find(label); at != std::string_view::npos) {
        std::from_chars(path.data() + at + label.size(), path.data() + path.size(), number, 16);
    }
    return number;
}

// The port that a device is plugged into. WinUSB admits one program at a time, but the hub reads descriptors
// for anybody, which lets a program identify an instrument that another is using.
class HubPort {
public:
    // The hub is the parent of the device, or the grandparent of one function of a composite device.
    explicit HubPort(DEVINST node) {
        const auto hubs = presentInterfaces(GUID_DEVINTERFACE_USB_HUB).value_or(std::vector<DeviceInterface>());
        for (DEVINST parent = 0; CM_Get_Parent(&parent, node, 0) == CR_SUCCESS; node = parent) {
            const auto hub = std::ranges::find(hubs, parent, &DeviceInterface::node);
            if (hub != hubs.end()) {
                ULONG size = sizeof m_number;
                if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_ADDRESS, nullptr, &m_number, &size, 0) ==
                    CR_SUCCESS) {
                    m_hub = openPath(hub->path, GENERIC_WRITE, 0);
                }
                return;
            }
        }
    }

    int readDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language, std::span<std::uint8_t> buffer) {
        if (!m_hub) {
            return -ERROR_NOT_FOUND;
        }
        const USB_DESCRIPTOR_REQUEST request = {m_number,
                                                {USB_ENDPOINT_DIRECTION_MASK, USB_REQUEST_GET_DESCRIPTOR,
                                                 MAKEWORD(index, type), language, static_cast<USHORT>(buffer.size())},
                                                {}};
        std::vector<std::uint8_t> exchange(sizeof request + buffer.size());
        std::memcpy(exchange.data(), &request, sizeof request);
        DWORD size = 0;
        if (!DeviceIoControl(m_hub.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, exchange.data(),
                             exchange.size(), exchange.data(), exchange.size(), &size, nullptr)) {
            return lastFailure();
        }
        const std::size_t count = std::clamp<std::size_t>(size, sizeof request, exchange.size()) - sizeof request;
        std::copy_n(exchange.begin() + sizeof request, count, buffer.begin());
        return static_cast<int>(count);
    }

private:
    Handle m_hub;
    ULONG m_number = 0;
};

// One bulk endpoint, with overlapped transfers.
class Pipe {
public:
    Pipe(WINUSB_INTERFACE_HANDLE usb, std::uint8_t endpoint) : m_usb(usb), m_endpoint(endpoint) {}

    int reset() { return WinUsb_ResetPipe(m_usb, m_endpoint) ? 0 : lastFailure(); }

    int transfer(std::uint8_t* data, std::size_t size, DWORD timeoutMs) {
        if (!m_completed || !m_cancelled) {
            return -ERROR_NO_SYSTEM_RESOURCES;
        }
        if (WaitForSingleObject(m_cancelled.get(), 0) == WAIT_OBJECT_0) {
            return -ERROR_OPERATION_ABORTED;
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_completed.get();
        const BOOL finished = USB_ENDPOINT_DIRECTION_IN(m_endpoint)
                                  ? WinUsb_ReadPipe(m_usb, m_endpoint, data, size, nullptr, &overlapped)
                                  : WinUsb_WritePipe(m_usb, m_endpoint, data, size, nullptr, &overlapped);
        if (!finished && GetLastError() != ERROR_IO_PENDING) {
            return lastFailure();
        }
        const HANDLE events[] = {m_completed.get(), m_cancelled.get()};
        const DWORD woken = WaitForMultipleObjects(std::size(events), events, FALSE, timeoutMs);
        if (woken != WAIT_OBJECT_0) {
            WinUsb_AbortPipe(m_usb, m_endpoint);
        }
        // The driver uses the buffer and `overlapped` until the transfer has ended, even an aborted one.
        DWORD count = 0;
        if (WinUsb_GetOverlappedResult(m_usb, &overlapped, &count, TRUE) ||
            (woken == WAIT_TIMEOUT && GetLastError() == ERROR_OPERATION_ABORTED)) {
            return static_cast<int>(count);
        }
        return lastFailure();
    }

    void cancel() { SetEvent(m_cancelled.get()); }

private:
    WINUSB_INTERFACE_HANDLE m_usb;
    std::uint8_t m_endpoint;
    Handle m_completed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Handle m_cancelled{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

class WinUsbDevice final : public UsbDevice {
public:
    explicit WinUsbDevice(const DeviceInterface& device) : m_path(device.path), m_port(device.node) {}

    int readDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language,
                       std::span<std::uint8_t> buffer) override {
        if (const int count = m_port.readDescriptor(type, index, language, buffer); count >= 0) {
            return count;
        }
        // A hub does not wake a suspended device; the driver does.
        if (const int error = openDriver(); error < 0) {
            return error;
        }
        ULONG count = 0;
        return WinUsb_GetDescriptor(m_usb.get(), type, index, language, buffer.data(), buffer.size(), &count)
                   ? static_cast<int>(count)
                   : lastFailure();
    }

    int claim(const UsbPipes& pipes) override {
        const int result = openDriver();
        if (result == 0) {
            m_in = std::make_unique<Pipe>(m_usb.get(), pipes.in);
            m_out = std::make_unique<Pipe>(m_usb.get(), pipes.out);
        }
        return result;
    }

    int resetPipes() override { return std::min(m_in->reset(), m_out->reset()); }

    int read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> timeout) override {
        return m_in->transfer(buffer.data(), buffer.size(), timeout ? static_cast<DWORD>(timeout->count()) : INFINITE);
    }

    int write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override {
        return m_out->transfer(const_cast<std::uint8_t*>(bytes.data()), bytes.size(),
                               static_cast<DWORD>(timeout.count()));
    }

    void cancelReads() override { m_in->cancel(); }
    void cancelWrites() override { m_out->cancel(); }

private:
    int openDriver() {
        if (m_usb) {
            return 0;
        }
        Handle file = openPath(m_path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
        WINUSB_INTERFACE_HANDLE usb = nullptr;
        if (!file || !WinUsb_Initialize(file.get(), &usb)) {
            return lastFailure();
        }
        m_file = std::move(file);
        m_usb.reset(usb);
        return 0;
    }

    std::string m_path;
    HubPort m_port;
    Handle m_file;
    WinUsbHandle m_usb;
    std::unique_ptr<Pipe> m_in;
    std::unique_ptr<Pipe> m_out;
};

// MinGW's import library lacks the notification calls, and so do Wine and Windows 7.
template <class Function>
Function* configurationManagerCall(const char* name) {
    const HMODULE module = GetModuleHandleW(L"cfgmgr32.dll");
    return module != nullptr ? reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)))
                             : nullptr;
}

class WinUsbBus final : public UsbBus {
public:
    explicit WinUsbBus(std::function<void()> onChange) : m_onChange(std::move(onChange)) {
        CM_NOTIFY_FILTER filter{};
        filter.cbSize = sizeof filter;
        filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
        filter.u.DeviceInterface.ClassGuid = kInstrumentInterface;
        if (m_register == nullptr || m_unregister == nullptr ||
            m_register(&filter, this, onNotification, &m_notification) != CR_SUCCESS) {
            m_notification = nullptr;
        }
    }

    ~WinUsbBus() override {
        if (m_notification != nullptr) {
            m_unregister(m_notification);  // waits for a running callback
        }
    }

    bool reportsChanges() const override { return m_notification != nullptr; }

    std::optional<std::vector<UsbDeviceId>> devices() override {
        const Removals removals = countedRemovals();
        const auto present = presentInterfaces(kInstrumentInterface);
        if (!present) {
            return std::nullopt;
        }
        std::vector<UsbDeviceId> ids;
        for (const DeviceInterface& device : *present) {
            ids.push_back(idOf(device, removals));
        }
        return ids;
    }

    std::unique_ptr<UsbDevice> open(const UsbDeviceId& id) override {
        const Removals removals = countedRemovals();
        for (const auto& device : presentInterfaces(kInstrumentInterface).value_or(std::vector<DeviceInterface>())) {
            if (idOf(device, removals) == id) {
                return std::make_unique<WinUsbDevice>(device);
            }
        }
        return nullptr;
    }

private:
    using Register = CONFIGRET WINAPI(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
    using Unregister = CONFIGRET WINAPI(HCMNOTIFICATION);

    static DWORD CALLBACK onNotification(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                         PCM_NOTIFY_EVENT_DATA event, DWORD) {
        auto& bus = *static_cast<WinUsbBus*>(context);
        if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) {
            try {
                const std::lock_guard lock(bus.m_mutex);
                ++bus.m_removals[normalPath(event->u.DeviceInterface.SymbolicLink)];
            } catch (const std::bad_alloc&) {
                // The next listing still shows the removal, unless the device is back by then.
            }
        }
        bus.m_onChange();
        return ERROR_SUCCESS;
    }

    using Removals = std::map<std::string, unsigned>;  // by path

    // Taken before a listing. A removal that is counted while the system lists the devices then cannot give a
    // device that is still listed a new key, which would report it gone and back again.
    Removals countedRemovals() {
        const std::lock_guard lock(m_mutex);
        return m_removals;
    }

    // A device comes back under its old path, so the key counts its removals too.
    static UsbDeviceId idOf(const DeviceInterface& device, const Removals& removals) {
        const auto removed = removals.find(device.path);
        return {std::to_string(removed != removals.end() ? removed->second : 0) + device.path,
                numberAfter("vid_", device.path), numberAfter("pid_", device.path)};
    }

    std::function<void()> m_onChange;
    std::mutex m_mutex;
    Removals m_removals;  // guarded by m_mutex
    Register* m_register = configurationManagerCall<Register>("CM_Register_Notification");
    Unregister* m_unregister = configurationManagerCall<Unregister>("CM_Unregister_Notification");
    HCMNOTIFICATION m_notification = nullptr;
};

}  // namespace

std::unique_ptr<UsbBus> UsbBus::create(std::function<void()> onChange) {
    return std::make_unique<WinUsbBus>(std::move(onChange));
}

}  // namespace platform
