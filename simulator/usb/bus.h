#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The simulated bus, between the instruments and the stand-ins for the system. Any thread may call anything.
namespace sim {

inline constexpr std::uint8_t kUsbInterface = 0;
inline constexpr std::uint8_t kUsbInEndpoint = 0x82;
inline constexpr std::uint8_t kUsbOutEndpoint = 0x01;
inline constexpr std::uint16_t kUsbLanguage = 0x0407;
inline constexpr std::size_t kUsbPacketSize = 512;

enum class UsbStatus { Done, Cancelled, Stalled, Unplugged };

// Ends the program for something that would go wrong, now and then, with a real system.
[[noreturn]] void usbMisuse(const char* what);

// A device, from when it is plugged in until it is unplugged.
class UsbAttachment : public std::enable_shared_from_this<UsbAttachment> {
public:
    // By type, index and language.
    using Descriptors = std::map<std::tuple<std::uint8_t, std::uint8_t, std::uint16_t>, std::string>;
    // Called once, perhaps before submit() returns, and under the lock of the attachment.
    using Completion = std::function<void(UsbStatus status, std::size_t count)>;

    struct Condition {
        bool claimedElsewhere = false;
        bool suspended = false;
        bool takesData = true;
        bool stalled = false;
    };

    UsbAttachment(const void* owner, std::uint16_t vendor, std::uint16_t product, Descriptors descriptors);

    const std::uintptr_t device;  // the same for every attachment of one device
    const std::uint32_t number;   // counts the attachments of the process from 1
    const std::uint16_t vendorId;
    const std::uint16_t productId;

    // The device's side.
    void plug();
    void unplug();
    // The host gets `bytes` as one transfer. False once unplugged.
    bool send(std::string_view bytes);
    // Waits for the host's next transfer. Empty when the host has reset the pipe, nothing once unplugged.
    std::optional<std::string> receive();
    void set(bool Condition::*condition, bool value);
    bool isClaimed() const;
    bool hasPendingWrite() const;

    // The host's side.
    bool isPlugged() const;
    bool isSuspended() const;
    std::optional<std::size_t> readDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language,
                                              std::span<std::uint8_t> buffer) const;
    bool claim();
    void release();
    bool resetPipe(std::uint8_t endpoint);
    void submit(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Completion completion);
    // False when nothing was pending.
    bool cancel(std::uint8_t endpoint);

private:
    struct Transfer {
        std::span<std::uint8_t> buffer;
        Completion completion;
    };

    // All under m_mutex.
    std::optional<Transfer>& pendingAt(std::uint8_t endpoint);
    static bool complete(std::optional<Transfer>& pending, UsbStatus status, std::size_t count = 0);
    void moveData();

    const Descriptors m_descriptors;

    mutable std::mutex m_mutex;  // guards all that follows
    std::condition_variable m_received;
    bool m_unplugged = false;
    bool m_claimed = false;
    Condition m_condition;
    std::optional<Transfer> m_read;
    std::optional<Transfer> m_write;
    std::deque<std::string> m_toHost;
    std::size_t m_sent = 0;  // of the first of m_toHost
    std::deque<std::string> m_toDevice;
};

class UsbBus {
public:
    // Runs on the thread that plugs or unplugs, under the lock of the bus.
    using Listener = std::function<void(const UsbAttachment& attachment, bool plugged)>;

    static UsbBus& instance();

    std::vector<std::shared_ptr<UsbAttachment>> attachments() const;
    void add(const std::shared_ptr<UsbAttachment>& attachment);
    void remove(const std::shared_ptr<UsbAttachment>& attachment);

    void offerNotifications(bool offer) { m_offersNotifications = offer; }
    bool offersNotifications() const { return m_offersNotifications; }
    void listen(const void* owner, Listener listener);
    void stopListening(const void* owner);

private:
    std::atomic<bool> m_offersNotifications = true;

    mutable std::mutex m_mutex;  // guards all that follows
    std::vector<std::shared_ptr<UsbAttachment>> m_attachments;
    std::map<const void*, Listener> m_listeners;
};

}  // namespace sim
