#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/text/bytes.h"

// Bulk transfers with the USB devices on an allow list. Each such device has an index from when it is plugged
// in until it is unplugged: the lowest that was free. A device that finds none waits for one.
//
// Any thread may call anything. On one handle a read, a write, the cancels and USBBULK_Close may overlap.
// A handle that is not open makes a call fail, or do nothing.

inline constexpr std::int32_t kMaxUsbDevices = 32;

using UsbHandle = std::uint32_t;
inline constexpr UsbHandle kNoUsbHandle = 0;

enum class E_UsbEvent { Appeared = 0, Gone = 1 };

enum class E_UsbAccess {
    Descriptors,  // works while another program uses the device
    Transfers,    // descriptors too; for one handle of one program at a time
};

enum class E_UsbReadMode {
    FillBuffer = 0,  // for a device that sends whole packets until the buffer is full
    AllowShortReads = 1,
};

struct T_UsbDevices {
    std::uint32_t count = 0;
    std::uint32_t mask = 0;  // one bit for each index in use
};

struct T_UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// Runs on the notification thread, without a lock. It may call anything here but USBBULK_Exit.
using UsbChangeCallback = void (*)(void* context, std::int32_t index, E_UsbEvent event);

// For the load-time entry. The handle is not kept: notifications need no window, and init holds the module for
// as long as this layer runs.
void USBBULK_SetModuleHandle(void* module);

// Starts the notification thread, with an empty allow list. A machine without USB just has no devices.
// False when the system refuses the thread. Must not be called again before USBBULK_Exit.
bool USBBULK_Init(UsbChangeCallback callback, void* context);
// Ends the thread and closes every handle. The callback is not called afterwards.
void USBBULK_Exit();

// Devices with these ids are reported from now on, also those that are plugged in already.
void USBBULK_AddAllowedDeviceItem(std::uint16_t vendorId, std::uint16_t productId);
T_UsbDevices USBBULK_GetNumAvailableDevices();

// kNoUsbHandle on failure. A number is not used again for as long as there are others.
UsbHandle USBBULK_Open(std::int32_t index, E_UsbAccess access);
// Cancels the transfers and waits for their end. The device is free for others when it returns.
void USBBULK_Close(UsbHandle handle);

// In UTF-8, cut so that it fits into `size` bytes together with a NUL. Nothing when the device has no such text
// or does not tell it.
std::optional<std::string> USBBULK_GetVendorName(UsbHandle handle, std::size_t size);
std::optional<std::string> USBBULK_GetSN(UsbHandle handle, std::size_t size);
T_UsbId USBBULK_GetUSBId(UsbHandle handle);
// The configuration descriptor and those that follow it, as far as they fit. Returns the part that was filled.
ByteSpan USBBULK_GetConfigDescriptor(UsbHandle handle, MutableByteSpan buffer);
// The system's error number for the last descriptor that could not be read, or 0.
std::int32_t USBBULK_GetLastError(UsbHandle handle);

// A handle starts with FillBuffer.
void USBBULK_SetMode(UsbHandle handle, E_UsbReadMode mode);
void USBBULK_ResetPipe(UsbHandle handle);
// Drops what the device still has to send.
void USBBULK_FlushRx(UsbHandle handle);

// Waits for data, without limit. The count, or a negative number when cancelled, unplugged or failed.
// The size of the buffer must be a multiple of 1024, the largest packet size. Data that does not fill it is
// handed on when the device ends its transfer, with a short packet or an empty one.
std::int32_t USBBULK_Read(UsbHandle handle, MutableByteSpan buffer);
// How many of the bytes were written in time, which may be fewer even without a time-out. Below 1 is a failure.
// No empty packet is added; a frame needs none, because its CRC goes out as a short packet of its own.
std::int32_t USBBULK_WriteTimed(UsbHandle handle, ByteSpan bytes, std::chrono::milliseconds timeout);
// Make the pending transfer fail, and every later one in that direction on this handle.
void USBBULK_CancelRead(UsbHandle handle);
void USBBULK_CancelWrite(UsbHandle handle);
