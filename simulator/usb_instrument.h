#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "settings.h"
#include "simulator/instrument.h"

// Instruments on a simulated USB bus. A program that links qor_usb_bus has that bus in place of the machine's:
// the library runs unchanged, and its calls of libusb, or of SetupAPI and WinUSB, arrive at stand-ins.
// Each process has a bus of its own.
namespace sim {

class UsbAttachment;

// The descriptors in which an instrument describes itself, in the text form and in the binary one.
std::string textDescription(std::string_view firmwareVersion, std::string_view subfamily);

struct BinaryDescription {
    std::string firmwareVersion = "2.1.0";
    std::uint8_t subfamily = 4;
    std::int32_t internalNumber = 4711;
    std::uint32_t catalogNumber = 6801;
    std::uint8_t appType = 2;
    std::string instrumentName = "Simulated";
};
std::string binaryDescription(const BinaryDescription& fields = {});

// A serial number that no other instrument has, not in another process either: processes lock instruments by it.
std::string uniqueSerialNumber();

struct UsbIdentity {
    std::uint16_t vendorId = settings::kUsbVendorId;
    std::uint16_t productId = settings::kFamiliesGroup0[0];
    std::string vendorName = settings::kUsbVendorName;               // in Latin-1, like the serial number
    std::optional<std::string> serialNumber = uniqueSerialNumber();  // a device need not have one
    std::string description = binaryDescription();
};

// An instrument with a USB plug, which starts unplugged. Hanging up unplugs it. One thread at a time may use it.
class UsbInstrument : public Instrument {
public:
    explicit UsbInstrument(UsbIdentity identity = {});
    ~UsbInstrument();
    UsbInstrument(const UsbInstrument&) = delete;
    UsbInstrument& operator=(const UsbInstrument&) = delete;

    const UsbIdentity& identity() const { return m_identity; }

    // Unplugs first, and waits for a handler that is still running.
    void plug();
    void unplug();

    // Whether the program has claimed the pipes.
    bool isClaimed() const;

    // What follows is for an instrument that is plugged in, and ends with the unplug.

    // The pipes cannot be claimed, as if another program had them.
    void setClaimedElsewhere(bool claimed);
    // Only its driver wakes a suspended device: its hub gets no descriptor. This shows on Windows alone.
    void suspend();
    // Writes stay pending while the instrument takes no data.
    void setTakesData(bool takes);
    bool hasPendingWrite() const;
    // Reads fail until the pipe is reset.
    void stall();

private:
    const UsbIdentity m_identity;
    std::shared_ptr<UsbAttachment> m_attachment;
    std::thread m_firmware;
};

// Whether the system offers notifications of plugging to whoever asks from now on. At first it does.
void offerUsbNotifications(bool offer);

}  // namespace sim
