#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Unless it says otherwise, an operation that returns int gives a count (0 when there is nothing to count),
// or a negative number when it failed: libusb's error, or the negated Windows error.

struct UsbDeviceId {
    // Opaque. A device that was unplugged and plugged in again has another.
    std::string key;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;

    bool operator==(const UsbDeviceId&) const = default;
};

// An interface and the addresses of its two bulk endpoints.
struct UsbPipes {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t in = 0;
    std::uint8_t out = 0;
};

// An opened device. One read, one write and the cancels may run side by side; everything else, destruction
// included, needs the device to itself. Once the device is unplugged, every transfer fails, a pending one too.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    // The standard request GET_DESCRIPTOR. It needs no claim, and does not disturb a program that has one.
    virtual int readDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language,
                               std::span<std::uint8_t> buffer) = 0;

    // Takes the pipes until destruction; fails while another program has them. What follows needs the claim.
    virtual int claim(const UsbPipes& pipes) = 0;

    // Clears a stall and the data toggle of both pipes.
    virtual int resetPipes() = 0;

    // One bulk transfer, which ends with a short packet, a full buffer or the time-out. The size of the buffer
    // must be a multiple of the packet size. A time-out is no failure: the count tells how far the transfer came.
    virtual int read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> timeout) = 0;
    virtual int write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) = 0;

    // Make the pending transfer and every later one fail, so that a cancel that comes just too early is not lost.
    virtual void cancelReads() = 0;
    virtual void cancelWrites() = 0;
};

// The machine's USB devices. Any thread. It must outlive the devices that it opened.
class UsbBus {
public:
    // Null on a machine without USB. `onChange` is called on a thread of the system, or of the bus, when
    // devices() may have changed; it must return soon and must not use the bus.
    static std::unique_ptr<UsbBus> create(std::function<void()> onChange);

    virtual ~UsbBus() = default;

    // False when the system never calls `onChange`, so that the owner has to poll.
    virtual bool reportsChanges() const = 0;

    // The devices that are plugged in, or nothing when the system would not tell.
    virtual std::optional<std::vector<UsbDeviceId>> devices() = 0;

    // Null when the device is gone or may not be used.
    virtual std::unique_ptr<UsbDevice> open(const UsbDeviceId& id) = 0;
};

}  // namespace platform
