#include "platform/usb.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/owned.h"
#include "platform/thread.h"

namespace platform {
namespace {

constexpr unsigned kNoTimeout = 0;
constexpr unsigned kControlTimeoutMs = 1000;

using Context = Owned<libusb_context, libusb_exit>;
using DeviceHandle = Owned<libusb_device_handle, libusb_close>;
using Transfer = Owned<libusb_transfer, libusb_free_transfer>;

unsigned toLibusb(std::chrono::milliseconds timeout) {
    return static_cast<unsigned>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1));
}

int resultOf(const libusb_transfer& transfer) {
    switch (transfer.status) {
        case LIBUSB_TRANSFER_COMPLETED:
        case LIBUSB_TRANSFER_TIMED_OUT: return transfer.actual_length;
        case LIBUSB_TRANSFER_CANCELLED: return LIBUSB_ERROR_INTERRUPTED;
        case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
        case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
        case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
        default: return LIBUSB_ERROR_IO;
    }
}

// One bulk endpoint. libusb's own blocking transfer cannot be cancelled, so this one submits an asynchronous
// transfer and sleeps until the event thread of the bus has completed it.
class Pipe {
public:
    Pipe(libusb_device_handle* device, std::uint8_t endpoint) : m_device(device), m_endpoint(endpoint) {}

    int reset() { return libusb_clear_halt(m_device, m_endpoint); }

    int transfer(std::uint8_t* data, std::size_t size, unsigned timeoutMs) {
        std::unique_lock lock(m_mutex);
        if (m_cancelled) {
            return LIBUSB_ERROR_INTERRUPTED;
        }
        if (!m_transfer) {
            return LIBUSB_ERROR_NO_MEM;
        }
        libusb_fill_bulk_transfer(m_transfer.get(), m_device, m_endpoint, data, static_cast<int>(size), onComplete,
                                  this, timeoutMs);
        if (const int error = libusb_submit_transfer(m_transfer.get()); error < 0) {
            return error;
        }
        m_pending = true;
        m_completed.wait(lock, [this] { return !m_pending; });
        return resultOf(*m_transfer);
    }

    void cancel() {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_pending) {
            libusb_cancel_transfer(m_transfer.get());
        }
    }

private:
    static void onComplete(libusb_transfer* transfer) {
        auto& pipe = *static_cast<Pipe*>(transfer->user_data);
        const std::lock_guard lock(pipe.m_mutex);
        pipe.m_pending = false;
        pipe.m_completed.notify_one();
    }

    libusb_device_handle* m_device;
    std::uint8_t m_endpoint;
    Transfer m_transfer{libusb_alloc_transfer(0)};
    std::mutex m_mutex;
    std::condition_variable m_completed;
    bool m_pending = false;    // guarded by m_mutex
    bool m_cancelled = false;  // guarded by m_mutex
};

class LibusbDevice final : public UsbDevice {
public:
    explicit LibusbDevice(DeviceHandle handle) : m_handle(std::move(handle)) {}

    ~LibusbDevice() override {
        if (m_claimed) {
            libusb_release_interface(m_handle.get(), *m_claimed);
        }
    }

    int readDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language,
                       std::span<std::uint8_t> buffer) override {
        return libusb_control_transfer(m_handle.get(), LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                       static_cast<std::uint16_t>(type << 8 | index), language, buffer.data(),
                                       static_cast<std::uint16_t>(buffer.size()), kControlTimeoutMs);
    }

    int claim(const UsbPipes& pipes) override {
        const int result = libusb_claim_interface(m_handle.get(), pipes.interfaceNumber);
        if (result == LIBUSB_SUCCESS) {
            m_claimed = pipes.interfaceNumber;
            m_in = std::make_unique<Pipe>(m_handle.get(), pipes.in);
            m_out = std::make_unique<Pipe>(m_handle.get(), pipes.out);
        }
        return result;
    }

    int resetPipes() override { return std::min(m_in->reset(), m_out->reset()); }

    int read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> timeout) override {
        return m_in->transfer(buffer.data(), buffer.size(), timeout ? toLibusb(*timeout) : kNoTimeout);
    }

    int write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override {
        return m_out->transfer(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), toLibusb(timeout));
    }

    void cancelReads() override { m_in->cancel(); }
    void cancelWrites() override { m_out->cancel(); }

private:
    DeviceHandle m_handle;
    std::optional<int> m_claimed;
    std::unique_ptr<Pipe> m_in;
    std::unique_ptr<Pipe> m_out;
};

class DeviceList {
public:
    explicit DeviceList(libusb_context* context) : m_count(libusb_get_device_list(context, &m_devices)) {}
    ~DeviceList() {
        if (valid()) {
            libusb_free_device_list(m_devices, 1);
        }
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    bool valid() const { return m_count >= 0; }
    libusb_device** begin() const { return m_devices; }
    libusb_device** end() const { return valid() ? m_devices + m_count : m_devices; }

private:
    libusb_device** m_devices = nullptr;
    ssize_t m_count;
};

// The kernel counts the address up with every attachment.
UsbDeviceId idOf(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    return {std::to_string(libusb_get_bus_number(device)) + '-' + std::to_string(libusb_get_device_address(device)),
            descriptor.idVendor, descriptor.idProduct};
}

class LibusbBus final : public UsbBus {
public:
    LibusbBus(Context context, std::function<void()> onChange)
        : m_onChange(std::move(onChange)), m_context(std::move(context)) {
        constexpr int kEvents = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        constexpr int kAny = LIBUSB_HOTPLUG_MATCH_ANY;
        // The registration ends with the context.
        m_reportsChanges = libusb_hotplug_register_callback(m_context.get(), kEvents, 0, kAny, kAny, kAny, onHotplug,
                                                            this, nullptr) == LIBUSB_SUCCESS;
        m_eventThread = Thread::start([this] {
            while (!m_stopping) {
                libusb_handle_events(m_context.get());
            }
        });
    }

    ~LibusbBus() override {
        if (m_eventThread) {
            m_stopping = true;
            libusb_interrupt_event_handler(m_context.get());
            m_eventThread->join();
        }
    }

    bool works() const { return m_eventThread != nullptr; }

    bool reportsChanges() const override { return m_reportsChanges; }

    std::optional<std::vector<UsbDeviceId>> devices() override {
        const DeviceList list(m_context.get());
        if (!list.valid()) {
            return std::nullopt;
        }
        std::vector<UsbDeviceId> ids;
        for (libusb_device* device : list) {
            ids.push_back(idOf(device));
        }
        return ids;
    }

    std::unique_ptr<UsbDevice> open(const UsbDeviceId& id) override {
        for (libusb_device* device : DeviceList(m_context.get())) {
            libusb_device_handle* handle = nullptr;
            if (idOf(device) == id && libusb_open(device, &handle) == LIBUSB_SUCCESS) {
                return std::make_unique<LibusbDevice>(DeviceHandle(handle));
            }
        }
        return nullptr;
    }

private:
    static int onHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* bus) {
        constexpr int kStayRegistered = 0;
        static_cast<LibusbBus*>(bus)->m_onChange();
        return kStayRegistered;
    }

    std::function<void()> m_onChange;
    Context m_context;
    bool m_reportsChanges = false;
    std::atomic<bool> m_stopping = false;
    std::unique_ptr<Thread> m_eventThread;
};

}  // namespace

std::unique_ptr<UsbBus> UsbBus::create(std::function<void()> onChange) {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        return nullptr;
    }
    auto bus = std::make_unique<LibusbBus>(Context(context), std::move(onChange));
    return bus->works() ? std::move(bus) : nullptr;
}

}  // namespace platform
