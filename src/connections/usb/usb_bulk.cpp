/*
 * Tracks the plugged-in USB devices whose ids are on an allow list and does bulk transfers with
 * them through numeric handles. A notification thread compares the system's device list with a
 * table of slots and reports each difference to a callback; opening a slot's index wraps the
 * system device in an object stored under a new handle. The exported functions look the handle up,
 * keep a shared reference and work on the object after the table's mutex is released, so a blocked
 * read does not stop calls on other handles. Each object has a shared lock of its own that keeps
 * the system device alive while it is in use, which is why closing cancels the transfers before it
 * waits for them.
 */
#include "connections/usb/usb_bulk.h"

#include <boost/thread/shared_mutex.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "connections/usb/usb_descriptors.h"
#include "platform/thread.h"
#include "platform/usb.h"
#include "runtime/object/process_wide.h"
#include "runtime/os/condition.h"

namespace {

using namespace std::chrono_literals;

// Negative like a failed transfer, so callers need only one test. A descriptor read on a closed
// device negates it and so leaves 1 as the last error.
constexpr std::int32_t kNotOpen = -1;
// Linux limits the memory of all pending transfers together.
constexpr std::size_t kMaxTransferSize = 65536;
// Only where the system reports no changes, or failed to list the devices.
constexpr std::uint32_t kPollIntervalMs = 1000;
// A device that has something to send does so within a few frames of the bus. Windows counts in ticks of 16 ms
// and may end a wait one tick early.
constexpr auto kFlushSilence = 32ms;
// Even a full-speed bus carries this much well within that time, so a time-out does mean silence. The count of a
// transfer that was aborted halfway cannot be relied on.
constexpr std::size_t kFlushTransferSize = 4096;
// A device that never falls silent must not hold up the open.
constexpr auto kFlushLimit = 1s;

// What a handle stands for.
class COpenDevice {
public:
    COpenDevice(std::shared_ptr<platform::UsbBus> bus, std::unique_ptr<platform::UsbDevice> device, T_UsbId id)
        : m_bus(std::move(bus)), m_device(std::move(device)), m_id(id) {}

    T_UsbId Id() const { return m_id; }
    std::int32_t LastError() const { return m_lastError; }
    void SetMode(E_UsbReadMode mode) { m_mode = mode; }

    // Before the handle is given out.
    bool Claim() {
        std::array<std::uint8_t, 1024> buffer{};
        // The pipes are looked up in the first 1024 bytes of the configuration descriptor. A
        // failed read arrives here as an empty span.
        const auto pipes = findBulkPipes(ReadDescriptor(E_UsbDescriptor::Configuration, 0, 0, buffer));
        m_claimed = pipes && m_device->claim(*pipes) >= 0;
        return m_claimed;
    }

    void Close() {
        // The order matters: a read holds m_use shared and may wait without limit, so taking the
        // lock exclusively before cancelling could block forever. Cancelling also makes later
        // transfers fail, so one that slips in before the lock is taken ends too.
        Cancel(&platform::UsbDevice::cancelReads);
        Cancel(&platform::UsbDevice::cancelWrites);
        const std::lock_guard lock(m_use);
        // Other threads may still hold a reference to this object. They find a null device from
        // here on and get kNotOpen, and closing a second time does no harm.
        m_device.reset();
    }

    ByteSpan ReadDescriptor(E_UsbDescriptor type, std::uint8_t index, std::uint16_t language, MutableByteSpan buffer) {
        const std::shared_lock lock(m_use);
        // Needs no claimed pipes, unlike the transfers, so it works on a handle opened with
        // E_UsbAccess::Descriptors.
        const int count =
            m_device ? m_device->readDescriptor(static_cast<std::uint8_t>(type), index, language, buffer) : kNotOpen;
        if (count < 0) {
            // Kept as a positive number. A later success does not clear it, so it tells about the
            // last failure and not about the last call.
            m_lastError = -count;
            return {};
        }
        return buffer.first(static_cast<std::size_t>(count));
    }

    std::optional<std::string> ReadText(E_UsbDeviceText text, std::size_t size) {
        std::array<std::uint8_t, kMaxDescriptorSize> buffer{};
        // Takes three reads: the device descriptor names the index of the text, string descriptor
        // 0 lists the languages, and the text itself is then read in the first of them.
        const auto index = textIndex(
            ReadDescriptor(E_UsbDescriptor::Device, 0, 0, std::span(buffer).first(kDeviceDescriptorSize)), text);
        if (!index) {
            return std::nullopt;
        }
        const auto language = firstLanguage(ReadDescriptor(E_UsbDescriptor::String, 0, 0, buffer));
        if (!language) {
            return std::nullopt;
        }
        return stringDescriptorText(ReadDescriptor(E_UsbDescriptor::String, *index, *language, buffer), size);
    }

    void ResetPipes() {
        WithPipes([](platform::UsbDevice& device) { return device.resetPipes(); });
    }

    void Flush() {
        std::array<std::uint8_t, kFlushTransferSize> dropped{};
        const auto readOnce = [&](platform::UsbDevice& device) { return device.read(dropped, kFlushSilence); };
        const auto end = std::chrono::steady_clock::now() + kFlushLimit;
        // Ends on silence, on an empty transfer or on a failure, as all of these give 0 or less.
        // The limit is checked between reads, so the last one may overrun it by its own 32 ms.
        while (WithPipes(readOnce) > 0 && std::chrono::steady_clock::now() < end) {
        }
    }

    std::int32_t Read(MutableByteSpan buffer) {
        std::size_t filled = 0;
        // FillBuffer goes on until the buffer is full, the other mode only until there is at least
        // one byte, so an empty packet does not end the call. A buffer of 100000 bytes is filled
        // by transfers of at most 65536 and then, if the first was full, 34464. An empty buffer
        // returns 0 without touching the device.
        while (filled < buffer.size() && (filled == 0 || m_mode == E_UsbReadMode::FillBuffer)) {
            const auto room = buffer.subspan(filled, std::min(buffer.size() - filled, kMaxTransferSize));
            const int count = WithPipes([&](platform::UsbDevice& device) { return device.read(room, std::nullopt); });
            if (count < 0) {
                // The failure replaces the count, even if earlier transfers have already put bytes
                // into the buffer.
                return count;
            }
            filled += static_cast<std::size_t>(count);
        }
        return static_cast<std::int32_t>(filled);
    }

    void Cancel(void (platform::UsbDevice::*direction)()) {
        // Takes the lock only shared, like the transfer it is to end. An exclusive lock would wait
        // for that very transfer.
        WithPipes([direction](platform::UsbDevice& device) {
            (device.*direction)();
            return 0;
        });
    }

    std::int32_t Write(ByteSpan bytes, std::chrono::milliseconds timeout) {
        // Sends one piece at most: of 100000 bytes no more than 65536 go out, and the caller has
        // to come back with the rest.
        const ByteSpan piece = bytes.first(std::min(bytes.size(), kMaxTransferSize));
        return WithPipes([&](platform::UsbDevice& device) { return device.write(piece, timeout); });
    }

private:
    template <class Operation>
    int WithPipes(const Operation& operation) {
        // Held for the whole operation, so Close() cannot destroy the device under a running
        // transfer. Reads, writes and cancels share it and may overlap.
        const std::shared_lock lock(m_use);
        return m_device && m_claimed ? operation(*m_device) : kNotOpen;
    }

    // Declared before m_device and so destroyed after it: the bus outlives the device even when
    // the stack has dropped its own reference.
    std::shared_ptr<platform::UsbBus> m_bus;
    // Not the standard one, which MinGW never destroys: each would leave two handles behind.
    boost::shared_mutex m_use;                      // shared by whatever uses the device
    std::unique_ptr<platform::UsbDevice> m_device;  // null once closed; guarded by m_use
    T_UsbId m_id;
    // Set only by Claim(), before other threads can find the object, so it needs no lock. It stays
    // false on a handle for descriptors, where every transfer then returns kNotOpen.
    bool m_claimed = false;
    std::atomic<E_UsbReadMode> m_mode = E_UsbReadMode::FillBuffer;
    std::atomic<std::int32_t> m_lastError = 0;
};

// The indices, the handles and the notification thread. The system is never called under m_mutex.
class CUsbStack {
public:
    // After an earlier Stop() there is no thread and no handle left, so this second call does
    // nothing more.
    ~CUsbStack() { Stop(); }

    bool Start(UsbChangeCallback callback, void* context) {
        // Created before m_mutex is taken, because the change callback locks that mutex itself.
        std::shared_ptr bus = platform::UsbBus::create([this] { RequestScan(); });
        if (!bus) {
            return true;
        }
        const std::lock_guard lock(m_mutex);
        m_bus = bus;
        m_allowed.clear();
        // The thread first waits for m_mutex, held here, so it cannot see m_bus before it is set.
        // Its plain reference to the bus stays valid because Stop() keeps the bus until the thread
        // has been joined.
        m_thread = platform::Thread::start([this, &bus = *bus, callback, context] { Watch(bus, callback, context); });
        return m_thread != nullptr;
    }

    void Stop() {
        std::unique_lock lock(m_mutex);
        // Everything is moved into locals so that the join and the closing run without the lock,
        // which the thread needs to finish. The null m_bus ends Watch(), keeps ApplyOneChange()
        // from filling slots again and makes an Open() in progress give up.
        const auto bus = std::exchange(m_bus, nullptr);
        const auto handles = std::exchange(m_handles, {});
        const auto thread = std::move(m_thread);
        m_slots = {};
        m_wake.notifyOne();
        lock.unlock();

        if (thread) {
            // Must not be reached from the callback: the notification thread would wait for
            // itself.
            thread->join();
        }
        for (const auto& [handle, device] : handles) {
            device->Close();
        }
    }

    void Allow(std::uint16_t vendorId, std::uint16_t productId) {
        {
            // The block ends before RequestScan(), which locks the same non-recursive mutex. The
            // scan finds devices that were plugged in before their ids were allowed.
            const std::lock_guard lock(m_mutex);
            m_allowed.emplace(vendorId, productId);
        }
        RequestScan();
    }

    T_UsbDevices Devices() {
        const std::lock_guard lock(m_mutex);
        T_UsbDevices devices;
        for (std::size_t index = 0; index < m_slots.size(); ++index) {
            if (m_slots[index]) {
                ++devices.count;
                // Slots 0 and 2 in use give a count of 2 and a mask of 5.
                devices.mask |= 1U << index;
            }
        }
        return devices;
    }

    UsbHandle Open(std::int32_t index, E_UsbAccess access) {
        std::unique_lock lock(m_mutex);
        // A filled slot implies a bus, since both are cleared together under the lock and slots
        // are filled only while there is a bus. That is why bus is used below without a test of
        // its own.
        const auto id = index >= 0 && index < kMaxUsbDevices ? m_slots[index] : std::nullopt;
        const auto bus = m_bus;
        lock.unlock();

        auto opened = id ? bus->open(*id) : nullptr;
        if (!opened) {
            return kNoUsbHandle;
        }
        const auto device = std::make_shared<COpenDevice>(bus, std::move(opened), T_UsbId{id->vendorId, id->productId});
        if (access == E_UsbAccess::Transfers && !device->Claim()) {
            return kNoUsbHandle;
        }

        const std::lock_guard relock(m_mutex);
        // Stop() may have run meanwhile, even followed by a new Start(), and would have missed
        // this device. The local reference keeps the old bus alive, so a new one cannot have the
        // same address.
        if (m_bus != bus) {
            return kNoUsbHandle;
        }
        // After the largest number the counter wraps to 0, which is skipped as kNoUsbHandle.
        // Numbers still in the map are skipped too, because emplace() refuses them.
        do {
            ++m_lastHandle;
        } while (m_lastHandle == kNoUsbHandle || !m_handles.emplace(m_lastHandle, device).second);
        return m_lastHandle;
    }

    void Close(UsbHandle handle) {
        if (const auto device = Find(handle)) {
            // Closed before it is erased: the number cannot be given out again while transfers are
            // still ending, and m_mutex is not held during that wait.
            device->Close();
            const std::lock_guard lock(m_mutex);
            m_handles.erase(handle);
        }
    }

    std::shared_ptr<COpenDevice> Find(UsbHandle handle) {
        const std::lock_guard lock(m_mutex);
        const auto found = m_handles.find(handle);
        // The shared reference keeps the object alive for the caller even if the handle is erased
        // right afterwards.
        return found != m_handles.end() ? found->second : nullptr;
    }

private:
    struct Change {
        std::int32_t index;
        E_UsbEvent event;
    };

    void RequestScan() {
        const std::lock_guard lock(m_mutex);
        m_scanRequested = true;
        m_wake.notifyOne();
    }

    void Watch(platform::UsbBus& bus, UsbChangeCallback callback, void* context) {
        // The allow list starts empty, so there is nothing to find until Allow() asks for a scan.
        bool upToDate = true;
        while (AwaitScan(/*poll=*/!upToDate || !bus.reportsChanges())) {
            // Stays false if the list could not be read or memory ran out, and the next wait then
            // lasts no longer than the poll interval.
            upToDate = false;
            try {
                if (const auto present = bus.devices()) {
                    while (const auto change = ApplyOneChange(*present)) {
                        callback(context, change->index, change->event);
                    }
                    upToDate = true;
                }
            } catch (const std::bad_alloc&) {
                // The next poll takes up what is left.
            }
        }
    }

    // False once stopped.
    bool AwaitScan(bool poll) {
        std::unique_lock lock(m_mutex);
        m_wake.waitUntil(lock, poll ? deadlineIn(kPollIntervalMs) : kNoDeadline,
                         [this] { return m_scanRequested || !m_bus; });
        // Cleared before the devices are listed, so a request that comes during the scan sets it
        // again and leads to another one.
        m_scanRequested = false;
        return m_bus != nullptr;
    }

    // One at a time, so that the callback sees the count and mask that go with its change. Removals come first.
    std::optional<Change> ApplyOneChange(const std::vector<platform::UsbDeviceId>& present) {
        const std::lock_guard lock(m_mutex);
        for (std::int32_t index = 0; index < kMaxUsbDevices; ++index) {
            if (m_slots[index] && std::find(present.begin(), present.end(), m_slots[index]) == present.end()) {
                m_slots[index].reset();
                return Change{index, E_UsbEvent::Gone};
            }
        }
        // The lowest free slot: with 0 and 2 in use, the next device gets index 1. When all are
        // taken, an arrival stays unreported until a removal frees one.
        const auto vacant = std::find(m_slots.begin(), m_slots.end(), std::nullopt);
        const auto arrived = std::find_if(present.begin(), present.end(), [this](const platform::UsbDeviceId& id) {
            return m_allowed.contains({id.vendorId, id.productId}) &&
                   std::find(m_slots.begin(), m_slots.end(), id) == m_slots.end();
        });
        // Without the test of m_bus, a scan that overlaps Stop() would fill the slots just
        // emptied.
        if (!m_bus || vacant == m_slots.end() || arrived == present.end()) {
            return std::nullopt;
        }
        *vacant = *arrived;
        return Change{static_cast<std::int32_t>(vacant - m_slots.begin()), E_UsbEvent::Appeared};
    }

    std::mutex m_mutex;  // guards all that follows
    CCondition m_wake;
    std::shared_ptr<platform::UsbBus> m_bus;  // null while stopped
    std::unique_ptr<platform::Thread> m_thread;
    bool m_scanRequested = false;
    std::set<std::pair<std::uint16_t, std::uint16_t>> m_allowed;
    std::array<std::optional<platform::UsbDeviceId>, kMaxUsbDevices> m_slots;
    std::map<UsbHandle, std::shared_ptr<COpenDevice>> m_handles;
    UsbHandle m_lastHandle = kNoUsbHandle;
};

CProcessWide<CUsbStack> g_stack;

}  // namespace

void USBBULK_SetModuleHandle(void* /*module*/) {}

bool USBBULK_Init(UsbChangeCallback callback, void* context) {
    return g_stack->Start(callback, context);
}

void USBBULK_Exit() {
    g_stack->Stop();
}

void USBBULK_AddAllowedDeviceItem(std::uint16_t vendorId, std::uint16_t productId) {
    g_stack->Allow(vendorId, productId);
}

T_UsbDevices USBBULK_GetNumAvailableDevices() {
    return g_stack->Devices();
}

UsbHandle USBBULK_Open(std::int32_t index, E_UsbAccess access) {
    return g_stack->Open(index, access);
}

void USBBULK_Close(UsbHandle handle) {
    g_stack->Close(handle);
}

std::optional<std::string> USBBULK_GetVendorName(UsbHandle handle, std::size_t size) {
    // The pattern of all calls below: an unknown handle yields null and a neutral or failing
    // result, otherwise the reference lasts until the call returns.
    const auto device = g_stack->Find(handle);
    return device ? device->ReadText(E_UsbDeviceText::VendorName, size) : std::nullopt;
}

std::optional<std::string> USBBULK_GetSN(UsbHandle handle, std::size_t size) {
    const auto device = g_stack->Find(handle);
    return device ? device->ReadText(E_UsbDeviceText::SerialNumber, size) : std::nullopt;
}

T_UsbId USBBULK_GetUSBId(UsbHandle handle) {
    const auto device = g_stack->Find(handle);
    return device ? device->Id() : T_UsbId();
}

ByteSpan USBBULK_GetConfigDescriptor(UsbHandle handle, MutableByteSpan buffer) {
    const auto device = g_stack->Find(handle);
    return device ? device->ReadDescriptor(E_UsbDescriptor::Configuration, 0, 0, buffer) : ByteSpan();
}

std::int32_t USBBULK_GetLastError(UsbHandle handle) {
    const auto device = g_stack->Find(handle);
    return device ? device->LastError() : 0;
}

void USBBULK_SetMode(UsbHandle handle, E_UsbReadMode mode) {
    if (const auto device = g_stack->Find(handle)) {
        device->SetMode(mode);
    }
}

void USBBULK_ResetPipe(UsbHandle handle) {
    if (const auto device = g_stack->Find(handle)) {
        device->ResetPipes();
    }
}

void USBBULK_FlushRx(UsbHandle handle) {
    if (const auto device = g_stack->Find(handle)) {
        device->Flush();
    }
}

std::int32_t USBBULK_Read(UsbHandle handle, MutableByteSpan buffer) {
    const auto device = g_stack->Find(handle);
    return device ? device->Read(buffer) : kNotOpen;
}

std::int32_t USBBULK_WriteTimed(UsbHandle handle, ByteSpan bytes, std::chrono::milliseconds timeout) {
    const auto device = g_stack->Find(handle);
    return device ? device->Write(bytes, timeout) : kNotOpen;
}

void USBBULK_CancelRead(UsbHandle handle) {
    if (const auto device = g_stack->Find(handle)) {
        // Can run while another thread is blocked in USBBULK_Read, as neither holds the stack's
        // mutex at this point.
        device->Cancel(&platform::UsbDevice::cancelReads);
    }
}

void USBBULK_CancelWrite(UsbHandle handle) {
    if (const auto device = g_stack->Find(handle)) {
        device->Cancel(&platform::UsbDevice::cancelWrites);
    }
}
