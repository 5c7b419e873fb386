#include "simulator/usb/bus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sim {
namespace {

std::atomic<std::uint32_t> g_attachmentCount = 0;

}  // namespace

void usbMisuse(const char* what) {
    std::fprintf(stderr, "misuse of the USB bus: %s\n", what);
    std::abort();
}

UsbAttachment::UsbAttachment(const void* owner, std::uint16_t vendor, std::uint16_t product, Descriptors descriptors)
    : device(reinterpret_cast<std::uintptr_t>(owner)),
      number(++g_attachmentCount),
      vendorId(vendor),
      productId(product),
      m_descriptors(std::move(descriptors)) {}

void UsbAttachment::plug() {
    UsbBus::instance().add(shared_from_this());
}

void UsbAttachment::unplug() {
    {
        const std::lock_guard lock(m_mutex);
        m_unplugged = true;
        moveData();
        m_received.notify_all();
    }
    UsbBus::instance().remove(shared_from_this());
}

bool UsbAttachment::send(std::string_view bytes) {
    const std::lock_guard lock(m_mutex);
    m_toHost.emplace_back(bytes);
    moveData();
    return !m_unplugged;
}

std::optional<std::string> UsbAttachment::receive() {
    std::unique_lock lock(m_mutex);
    m_received.wait(lock, [this] { return m_unplugged || !m_toDevice.empty(); });
    if (m_unplugged) {
        return std::nullopt;
    }
    std::string bytes = std::move(m_toDevice.front());
    m_toDevice.pop_front();
    return bytes;
}

void UsbAttachment::set(bool Condition::*condition, bool value) {
    const std::lock_guard lock(m_mutex);
    m_condition.*condition = value;
    moveData();
}

bool UsbAttachment::isClaimed() const {
    const std::lock_guard lock(m_mutex);
    return m_claimed;
}

bool UsbAttachment::hasPendingWrite() const {
    const std::lock_guard lock(m_mutex);
    return m_write.has_value();
}

bool UsbAttachment::isPlugged() const {
    const std::lock_guard lock(m_mutex);
    return !m_unplugged;
}

bool UsbAttachment::isSuspended() const {
    const std::lock_guard lock(m_mutex);
    return m_condition.suspended;
}

std::optional<std::size_t> UsbAttachment::readDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language,
                                                         std::span<std::uint8_t> buffer) const {
    const auto found = m_descriptors.find({type, index, language});
    if (found == m_descriptors.end() || !isPlugged()) {
        return std::nullopt;
    }
    const std::size_t count = std::min(found->second.size(), buffer.size());
    std::memcpy(buffer.data(), found->second.data(), count);
    return count;
}

bool UsbAttachment::claim() {
    const std::lock_guard lock(m_mutex);
    return !m_unplugged && !m_condition.claimedElsewhere && !std::exchange(m_claimed, true);
}

void UsbAttachment::release() {
    const std::lock_guard lock(m_mutex);
    if (m_read || m_write) {
        usbMisuse("released with a transfer pending");
    }
    m_claimed = false;
}

bool UsbAttachment::resetPipe(std::uint8_t endpoint) {
    const std::lock_guard lock(m_mutex);
    if (pendingAt(endpoint)) {
        usbMisuse("reset with a transfer pending");
    }
    if (endpoint == kUsbInEndpoint) {
        m_condition.stalled = false;
    } else {
        m_toDevice.emplace_back();
        m_received.notify_all();
    }
    return !m_unplugged;
}

void UsbAttachment::submit(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Completion completion) {
    const std::lock_guard lock(m_mutex);
    std::optional<Transfer>& pending = pendingAt(endpoint);
    if (pending || buffer.empty() || (endpoint == kUsbInEndpoint && buffer.size() % kUsbPacketSize != 0)) {
        usbMisuse("a second transfer on one pipe, an empty one, or a read that a packet could overflow");
    }
    pending = {buffer, std::move(completion)};
    moveData();
}

bool UsbAttachment::cancel(std::uint8_t endpoint) {
    const std::lock_guard lock(m_mutex);
    return complete(pendingAt(endpoint), UsbStatus::Cancelled);
}

std::optional<UsbAttachment::Transfer>& UsbAttachment::pendingAt(std::uint8_t endpoint) {
    if (!m_claimed || (endpoint != kUsbInEndpoint && endpoint != kUsbOutEndpoint)) {
        usbMisuse("a pipe that is not claimed");
    }
    return endpoint == kUsbInEndpoint ? m_read : m_write;
}

bool UsbAttachment::complete(std::optional<Transfer>& pending, UsbStatus status, std::size_t count) {
    const std::optional<Transfer> transfer = std::exchange(pending, std::nullopt);
    if (transfer) {
        transfer->completion(status, count);
    }
    return transfer.has_value();
}

void UsbAttachment::moveData() {
    if (m_unplugged) {
        complete(m_read, UsbStatus::Unplugged);
        complete(m_write, UsbStatus::Unplugged);
    }
    if (m_condition.stalled) {
        complete(m_read, UsbStatus::Stalled);
    }
    if (m_write && m_condition.takesData) {
        m_toDevice.emplace_back(reinterpret_cast<const char*>(m_write->buffer.data()), m_write->buffer.size());
        m_received.notify_all();
        complete(m_write, UsbStatus::Done, m_write->buffer.size());
    }
    if (m_read && !m_toHost.empty()) {
        const std::size_t count =
            m_toHost.front().copy(reinterpret_cast<char*>(m_read->buffer.data()), m_read->buffer.size(), m_sent);
        m_sent += count;
        // A transfer that ends just where the buffer does is closed by an empty packet, which the next read gets.
        if (count < m_read->buffer.size()) {
            m_toHost.pop_front();
            m_sent = 0;
        }
        complete(m_read, UsbStatus::Done, count);
    }
}

// Never destroyed: a program may exit while the library still listens.
UsbBus& UsbBus::instance() {
    static auto* const bus = new UsbBus;
    return *bus;
}

std::vector<std::shared_ptr<UsbAttachment>> UsbBus::attachments() const {
    const std::lock_guard lock(m_mutex);
    return m_attachments;
}

void UsbBus::add(const std::shared_ptr<UsbAttachment>& attachment) {
    const std::lock_guard lock(m_mutex);
    m_attachments.push_back(attachment);
    for (const auto& [owner, listener] : m_listeners) {
        listener(*attachment, true);
    }
}

void UsbBus::remove(const std::shared_ptr<UsbAttachment>& attachment) {
    const std::lock_guard lock(m_mutex);
    if (std::erase(m_attachments, attachment) == 0) {
        return;
    }
    for (const auto& [owner, listener] : m_listeners) {
        listener(*attachment, false);
    }
}

void UsbBus::listen(const void* owner, Listener listener) {
    const std::lock_guard lock(m_mutex);
    m_listeners[owner] = std::move(listener);
}

void UsbBus::stopListening(const void* owner) {
    const std::lock_guard lock(m_mutex);
    m_listeners.erase(owner);
}

}  // namespace sim
