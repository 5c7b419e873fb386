// The part of SetupAPI, the configuration manager, the hub driver and WinUSB that the library uses, on the
// simulated bus. Some of it is reached through kernel32, which no DLL can stand in for. So when the program
// starts, these functions are written into its own import table and into that of the library it is linked with.

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

// In this order: the first makes the second define its GUIDs, and a macro of the third would break the second.
#include <initguid.h>
#include <usbioctl.h>
#include <winusb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "settings.h"
#include "simulator/usb/bus.h"

namespace sim {
namespace {

using Attachment = std::shared_ptr<UsbAttachment>;

// The device tree: one hub, and below it each attachment with its number as node and as port.
constexpr DEVINST kHubNode = 0x7FFFFFFF;
constexpr std::string_view kPathPrefix = R"(\\?\usb#)";
constexpr std::string_view kHubPath = R"(\\?\usb#root_hub30#simulated)";

template <class Function>
Function* fromKernel32(const char* name) {
    const FARPROC address = GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(address));
}

// The system's own, taken before the imports are redirected.
const auto g_createFile = fromKernel32<decltype(CreateFileA)>("CreateFileA");
const auto g_deviceIoControl = fromKernel32<decltype(DeviceIoControl)>("DeviceIoControl");
const auto g_getProcAddress = fromKernel32<decltype(GetProcAddress)>("GetProcAddress");

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool isInstrumentInterface(const GUID& guid) {
    const auto& bytes = settings::kUsbInterfaceGuid;
    return guid.Data1 == static_cast<DWORD>(MAKELONG(MAKEWORD(bytes[3], bytes[2]), MAKEWORD(bytes[1], bytes[0]))) &&
           guid.Data2 == MAKEWORD(bytes[5], bytes[4]) && guid.Data3 == MAKEWORD(bytes[7], bytes[6]) &&
           std::equal(bytes.begin() + 8, bytes.end(), guid.Data4);
}

std::string pathOf(const UsbAttachment& attachment) {
    char rest[64];
    std::snprintf(rest, sizeof rest, "vid_%04x&pid_%04x#%x#{simulated}", attachment.vendorId, attachment.productId,
                  attachment.device);
    return std::string(kPathPrefix) + rest;
}

template <class Predicate>
Attachment findAttachment(Predicate predicate) {
    const auto attachments = UsbBus::instance().attachments();
    const auto found = std::ranges::find_if(attachments, predicate);
    return found != attachments.end() ? *found : nullptr;
}

Attachment attachmentAt(DEVINST node) {
    return findAttachment([node](const Attachment& attachment) { return attachment->number == node; });
}

// SetupAPI

struct Interface {
    std::string path;
    DEVINST node;
};
using InterfaceSet = std::vector<Interface>;

HDEVINFO WINAPI getClassDevs(const GUID* kind, PCWSTR, HWND, DWORD flags) {
    if (flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
        usbMisuse("a listing of anything but present interfaces");
    }
    auto set = std::make_unique<InterfaceSet>();
    if (*kind == GUID_DEVINTERFACE_USB_HUB) {
        set->push_back({std::string(kHubPath), kHubNode});
    } else if (isInstrumentInterface(*kind)) {
        for (const Attachment& attachment : UsbBus::instance().attachments()) {
            set->push_back({pathOf(*attachment), attachment->number});
        }
    }
    return set.release();
}

BOOL WINAPI destroyDeviceInfoList(HDEVINFO set) {
    delete static_cast<InterfaceSet*>(set);
    return TRUE;
}

BOOL WINAPI enumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID*, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA entry) {
    if (entry->cbSize != sizeof *entry) {
        return fail(ERROR_INVALID_USER_BUFFER);
    }
    entry->Reserved = index;
    return index < static_cast<InterfaceSet*>(set)->size() ? TRUE : fail(ERROR_NO_MORE_ITEMS);
}

BOOL WINAPI getDeviceInterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA entry,
                                     PSP_DEVICE_INTERFACE_DETAIL_DATA_W details, DWORD size, PDWORD required,
                                     PSP_DEVINFO_DATA device) {
    const auto& [path, node] = static_cast<InterfaceSet*>(set)->at(entry->Reserved);
    const DWORD needed = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(WCHAR);
    if (required != nullptr) {
        *required = needed;
    }
    if (size < needed) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (details->cbSize != sizeof *details || device->cbSize != sizeof *device) {
        return fail(ERROR_INVALID_USER_BUFFER);
    }
    std::copy_n(path.c_str(), path.size() + 1, details->DevicePath);
    device->DevInst = node;
    return TRUE;
}

// The configuration manager

CONFIGRET WINAPI getParent(PDEVINST parent, DEVINST node, ULONG) {
    *parent = kHubNode;
    return attachmentAt(node) ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI getNodeProperty(DEVINST node, ULONG property, PULONG, PVOID value, PULONG size, ULONG) {
    if (property != CM_DRP_ADDRESS || *size != sizeof(ULONG)) {
        return CR_NO_SUCH_VALUE;
    }
    *static_cast<ULONG*>(value) = node;
    return CR_SUCCESS;
}

// Like Windows, it names the device in upper case, unlike SetupAPI.
void notify(PCM_NOTIFY_CALLBACK callback, PVOID context, const UsbAttachment& attachment, bool plugged) {
    const std::string path = pathOf(attachment);
    std::vector<CM_NOTIFY_EVENT_DATA> event(path.size() * sizeof(WCHAR) / sizeof(CM_NOTIFY_EVENT_DATA) + 2);
    event[0].FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    std::ranges::transform(path, event.data()->u.DeviceInterface.SymbolicLink,
                           [](char character) { return std::toupper(character); });
    callback(nullptr, context,
             plugged ? CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL : CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL, event.data(),
             event.size() * sizeof event[0]);
}

CONFIGRET WINAPI registerNotification(PCM_NOTIFY_FILTER filter, PVOID context, PCM_NOTIFY_CALLBACK callback,
                                      PHCMNOTIFICATION registration) {
    if (filter->cbSize != sizeof *filter || filter->FilterType != CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE ||
        !isInstrumentInterface(filter->u.DeviceInterface.ClassGuid)) {
        usbMisuse("notifications of anything but the instruments' interface");
    }
    *registration = static_cast<HCMNOTIFICATION>(context);
    UsbBus::instance().listen(context, std::bind_front(notify, callback, context));
    return CR_SUCCESS;
}

CONFIGRET WINAPI unregisterNotification(HCMNOTIFICATION registration) {
    UsbBus::instance().stopListening(registration);
    return CR_SUCCESS;
}

template <class Function>
FARPROC asProcedure(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

FARPROC WINAPI getProcAddress(HMODULE module, LPCSTR name) {
    const std::string_view wanted = IS_INTRESOURCE(name) ? "" : name;
    if (wanted == "CM_Register_Notification") {
        return UsbBus::instance().offersNotifications() ? asProcedure(registerNotification) : nullptr;
    }
    return wanted == "CM_Unregister_Notification" ? asProcedure(unregisterNotification)
                                                  : g_getProcAddress(module, name);
}

// Files. That of a device is a semaphore whose count is the device's node, so CloseHandle needs no stand-in.

HANDLE WINAPI createFile(LPCSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE model) {
    const std::string_view path = name;
    if (!path.starts_with(kPathPrefix)) {
        return g_createFile(name, access, sharing, security, disposition, flags, model);
    }
    const Attachment device =
        findAttachment([path](const Attachment& attachment) { return pathOf(*attachment) == path; });
    if (!device && path != kHubPath) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (device && (flags & FILE_FLAG_OVERLAPPED) == 0) {
        usbMisuse("WinUSB without overlapped I/O");
    }
    return CreateSemaphoreW(nullptr, device ? device->number : 0, MAXLONG, nullptr);
}

BOOL WINAPI deviceIoControl(HANDLE file, DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                            LPDWORD returned, LPOVERLAPPED overlapped) {
    if (code != IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION) {
        return g_deviceIoControl(file, code, input, inputSize, output, outputSize, returned, overlapped);
    }
    const auto& request = *static_cast<const USB_DESCRIPTOR_REQUEST*>(input);
    const auto& setup = request.SetupPacket;
    if (outputSize < sizeof request + setup.wLength) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    const Attachment device = attachmentAt(request.ConnectionIndex);
    const auto count = device && !device->isSuspended()
                           ? device->readDescriptor(HIBYTE(setup.wValue), LOBYTE(setup.wValue), setup.wIndex,
                                                    {static_cast<UCHAR*>(output) + sizeof request, setup.wLength})
                           : std::nullopt;
    *returned = sizeof request + count.value_or(0);
    return count ? TRUE : fail(ERROR_GEN_FAILURE);
}

// WinUSB

UsbAttachment& deviceOf(WINUSB_INTERFACE_HANDLE usb) {
    return **static_cast<Attachment*>(usb);
}

BOOL WINAPI initialize(HANDLE file, PWINUSB_INTERFACE_HANDLE usb) {
    LONG node = 0;
    const Attachment device = ReleaseSemaphore(file, 1, &node) ? attachmentAt(node) : nullptr;
    if (!device || !device->claim()) {
        return fail(device ? ERROR_ACCESS_DENIED : ERROR_DEVICE_NOT_CONNECTED);
    }
    *usb = new Attachment(device);
    return TRUE;
}

BOOL WINAPI freeInterface(WINUSB_INTERFACE_HANDLE usb) {
    deviceOf(usb).release();
    delete static_cast<Attachment*>(usb);
    return TRUE;
}

BOOL WINAPI getDescriptor(WINUSB_INTERFACE_HANDLE usb, UCHAR type, UCHAR index, USHORT language, PUCHAR buffer,
                          ULONG size, PULONG transferred) {
    const auto count = deviceOf(usb).readDescriptor(type, index, language, {buffer, size});
    *transferred = count.value_or(0);
    return count ? TRUE : fail(ERROR_GEN_FAILURE);
}

BOOL WINAPI resetPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR endpoint) {
    return deviceOf(usb).resetPipe(endpoint) ? TRUE : fail(ERROR_BAD_COMMAND);
}

BOOL WINAPI abortPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR endpoint) {
    deviceOf(usb).cancel(endpoint);
    return TRUE;
}

template <UCHAR kEndpoint>
BOOL WINAPI transfer(WINUSB_INTERFACE_HANDLE usb, UCHAR endpoint, PUCHAR buffer, ULONG size, PULONG,
                     LPOVERLAPPED overlapped) {
    if (endpoint != kEndpoint) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (!deviceOf(usb).isPlugged()) {
        return fail(ERROR_BAD_COMMAND);
    }
    ResetEvent(overlapped->hEvent);
    deviceOf(usb).submit(endpoint, {buffer, size}, [overlapped](UsbStatus status, std::size_t count) {
        overlapped->Internal = status == UsbStatus::Done        ? ERROR_SUCCESS
                               : status == UsbStatus::Cancelled ? ERROR_OPERATION_ABORTED
                                                                : ERROR_GEN_FAILURE;
        overlapped->InternalHigh = count;
        SetEvent(overlapped->hEvent);
    });
    return fail(ERROR_IO_PENDING);
}

BOOL WINAPI getOverlappedResult(WINUSB_INTERFACE_HANDLE, LPOVERLAPPED overlapped, LPDWORD count, BOOL wait) {
    if (WaitForSingleObject(overlapped->hEvent, wait ? INFINITE : 0) != WAIT_OBJECT_0) {
        return fail(ERROR_IO_INCOMPLETE);
    }
    *count = overlapped->InternalHigh;
    return overlapped->Internal == ERROR_SUCCESS ? TRUE : fail(overlapped->Internal);
}

// Redirection

// The stand-in must have the very type of what it stands in for.
#define STAND_IN(system, function) \
    { #system, asProcedure(static_cast <decltype(&system)>(function)) }

const std::map<std::string_view, FARPROC> kStandIns = {
    STAND_IN(SetupDiGetClassDevsW, getClassDevs),
    STAND_IN(SetupDiDestroyDeviceInfoList, destroyDeviceInfoList),
    STAND_IN(SetupDiEnumDeviceInterfaces, enumDeviceInterfaces),
    STAND_IN(SetupDiGetDeviceInterfaceDetailW, getDeviceInterfaceDetail),
    STAND_IN(CM_Get_Parent, getParent),
    STAND_IN(CM_Get_DevNode_Registry_PropertyW, getNodeProperty),
    STAND_IN(GetProcAddress, getProcAddress),
    STAND_IN(CreateFileA, createFile),
    STAND_IN(DeviceIoControl, deviceIoControl),
    STAND_IN(WinUsb_Initialize, initialize),
    STAND_IN(WinUsb_Free, freeInterface),
    STAND_IN(WinUsb_GetDescriptor, getDescriptor),
    STAND_IN(WinUsb_ResetPipe, resetPipe),
    STAND_IN(WinUsb_AbortPipe, abortPipe),
    STAND_IN(WinUsb_ReadPipe, transfer<kUsbInEndpoint>),
    STAND_IN(WinUsb_WritePipe, transfer<kUsbOutEndpoint>),
    STAND_IN(WinUsb_GetOverlappedResult, getOverlappedResult),
};

template <class T>
T* at(HMODULE module, DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(module) + offset);
}

void redirectImports(HMODULE module) {
    const auto* headers = at<IMAGE_NT_HEADERS>(module, at<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
    const DWORD imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (const auto* library = at<IMAGE_IMPORT_DESCRIPTOR>(module, imports); library->Name != 0; ++library) {
        auto* address = at<FARPROC>(module, library->FirstThunk);
        for (const auto* name = at<DWORD>(module, library->OriginalFirstThunk); *name != 0; ++name, ++address) {
            const auto standIn = IMAGE_SNAP_BY_ORDINAL(*name)
                                     ? kStandIns.end()
                                     : kStandIns.find(at<char>(module, *name + offsetof(IMAGE_IMPORT_BY_NAME, Name)));
            if (standIn != kStandIns.end()) {
                DWORD protection = 0;
                VirtualProtect(address, sizeof *address, PAGE_READWRITE, &protection);
                *address = standIn->second;
                VirtualProtect(address, sizeof *address, protection, &protection);
            }
        }
    }
}

[[maybe_unused]] const bool g_redirected = [] {
    for (const char* name : {static_cast<const char*>(nullptr), "QORCommunication.dll"}) {
        if (const HMODULE module = GetModuleHandleA(name)) {
            redirectImports(module);
        }
    }
    return true;
}();

}  // namespace
}  // namespace sim
