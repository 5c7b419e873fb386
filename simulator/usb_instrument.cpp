#include "simulator/usb_instrument.h"

#include <random>
#include <utility>

#include "simulator/usb/bus.h"

namespace sim {
namespace {

constexpr char kDeviceType = 1;
constexpr char kConfigurationType = 2;
constexpr char kStringType = 3;
constexpr char kInterfaceType = 4;
constexpr char kEndpointType = 5;

constexpr char kVendorNameIndex = 1;
constexpr char kSerialNumberIndex = 3;

std::string littleEndian16(std::size_t value) {
    return littleEndian32(static_cast<std::uint32_t>(value)).substr(0, 2);
}

std::string padded(std::string text, std::size_t size) {
    text.resize(size);
    return text;
}

std::string descriptor(char type, std::string_view content) {
    return std::string{static_cast<char>(content.size() + 2), type}.append(content);
}

std::string stringDescriptor(std::string_view latin1) {
    std::string units;
    for (const char character : latin1) {
        units += {character, '\0'};
    }
    return descriptor(kStringType, units);
}

std::string bulkEndpoint(std::uint8_t address) {
    constexpr char kBulk = 2;
    return descriptor(kEndpointType,
                      std::string{static_cast<char>(address), kBulk} + littleEndian16(kUsbPacketSize) + '\0');
}

std::string deviceDescriptor(const UsbIdentity& identity) {
    const std::string versionClassAndPacketSize = {0, 2, 0, 0, 0, 64};
    const std::string textsAndConfigurations = {kVendorNameIndex, 0, identity.serialNumber ? kSerialNumberIndex : '\0',
                                                1};
    return descriptor(kDeviceType, versionClassAndPacketSize + littleEndian16(identity.vendorId) +
                                       littleEndian16(identity.productId) + littleEndian16(0x0100) +
                                       textsAndConfigurations);
}

std::string configuration(const UsbIdentity& identity) {
    constexpr std::size_t kOwnSize = 9;
    const std::string oneSelfPoweredInterface = {1, 1, 0, '\xC0', 0};
    const std::string twoVendorEndpoints = {kUsbInterface, 0, 2, '\xFF', 0, 0, 0};
    const std::string rest = descriptor(kInterfaceType, twoVendorEndpoints) + identity.description +
                             bulkEndpoint(kUsbOutEndpoint) + bulkEndpoint(kUsbInEndpoint);
    return descriptor(kConfigurationType, littleEndian16(kOwnSize + rest.size()) + oneSelfPoweredInterface) + rest;
}

UsbAttachment::Descriptors descriptorsOf(const UsbIdentity& identity) {
    return {
        {{kDeviceType, 0, 0}, deviceDescriptor(identity)},
        {{kConfigurationType, 0, 0}, configuration(identity)},
        {{kStringType, 0, 0}, descriptor(kStringType, littleEndian16(kUsbLanguage))},
        {{kStringType, kVendorNameIndex, kUsbLanguage}, stringDescriptor(identity.vendorName)},
        {{kStringType, kSerialNumberIndex, kUsbLanguage}, stringDescriptor(identity.serialNumber.value_or(""))},
    };
}

}  // namespace

std::string textDescription(std::string_view firmwareVersion, std::string_view subfamily) {
    return descriptor(kStringType, firmwareVersion) + descriptor(kStringType, subfamily);
}

std::string binaryDescription(const BinaryDescription& fields) {
    return descriptor(kStringType, padded(fields.firmwareVersion, 32) + littleEndian32(fields.subfamily) +
                                       littleEndian32(static_cast<std::uint32_t>(fields.internalNumber)) +
                                       littleEndian32(fields.catalogNumber) + littleEndian32(fields.appType) +
                                       padded(fields.instrumentName, 64));
}

std::string uniqueSerialNumber() {
    std::random_device random;
    return "SIM" + std::to_string(random()) + '-' + std::to_string(random());
}

UsbInstrument::UsbInstrument(UsbIdentity identity) : m_identity(std::move(identity)) {}

UsbInstrument::~UsbInstrument() {
    unplug();
    if (m_firmware.joinable()) {
        m_firmware.join();
    }
}

void UsbInstrument::plug() {
    unplug();
    if (m_firmware.joinable()) {
        m_firmware.join();
    }
    const auto attachment =
        std::make_shared<UsbAttachment>(this, m_identity.vendorId, m_identity.productId, descriptorsOf(m_identity));
    const Link link = {[attachment](std::string_view bytes) { return attachment->send(bytes); },
                       [attachment] { attachment->unplug(); }};
    connect(link);
    m_firmware = std::thread([this, attachment, link] {
        while (const auto bytes = attachment->receive()) {
            if (bytes->empty()) {
                connect(link);
            } else {
                receive(*bytes);
            }
        }
    });
    m_attachment = attachment;
    attachment->plug();
}

void UsbInstrument::unplug() {
    if (m_attachment) {
        m_attachment->unplug();
    }
}

bool UsbInstrument::isClaimed() const {
    return m_attachment && m_attachment->isClaimed();
}

void UsbInstrument::setClaimedElsewhere(bool claimed) {
    m_attachment->set(&UsbAttachment::Condition::claimedElsewhere, claimed);
}

void UsbInstrument::suspend() {
    m_attachment->set(&UsbAttachment::Condition::suspended, true);
}

void UsbInstrument::setTakesData(bool takes) {
    m_attachment->set(&UsbAttachment::Condition::takesData, takes);
}

bool UsbInstrument::hasPendingWrite() const {
    return m_attachment->hasPendingWrite();
}

void UsbInstrument::stall() {
    m_attachment->set(&UsbAttachment::Condition::stalled, true);
}

void offerUsbNotifications(bool offer) {
    UsbBus::instance().offerNotifications(offer);
}

}  // namespace sim
