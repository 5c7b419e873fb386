// The part of libusb that the library uses, on the simulated bus. The program exports these functions, and the
// dynamic linker prefers a program's symbols to those of any shared library.

#pragma GCC visibility push(default)
#include <libusb.h>
#pragma GCC visibility pop

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "simulator/usb/bus.h"

using Clock = std::chrono::steady_clock;

// As in libusb, every callback runs inside libusb_handle_events.
struct libusb_context {
    void post(std::function<void()> event) {
        const std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }

    std::atomic<int> openDevices = 0;
    std::mutex mutex;  // guards all that follows
    std::condition_variable changed;
    std::deque<std::function<void()>> events;
    std::map<libusb_transfer*, Clock::time_point> deadlines;
};

struct libusb_device {
    libusb_context* context;
    std::shared_ptr<sim::UsbAttachment> attachment;
};

struct libusb_device_handle : libusb_device {
    bool claimed = false;
};

namespace {

libusb_transfer_status toLibusb(sim::UsbStatus status, libusb_transfer_status ifCancelled) {
    switch (status) {
        case sim::UsbStatus::Done: return LIBUSB_TRANSFER_COMPLETED;
        case sim::UsbStatus::Cancelled: return ifCancelled;
        case sim::UsbStatus::Stalled: return LIBUSB_TRANSFER_STALL;
        default: return LIBUSB_TRANSFER_NO_DEVICE;
    }
}

int failure(const libusb_device& device, libusb_error whilePlugged) {
    return device.attachment->isPlugged() ? whilePlugged : LIBUSB_ERROR_NO_DEVICE;
}

void finish(libusb_transfer* transfer, sim::UsbStatus status, std::size_t count) {
    libusb_context& context = *transfer->dev_handle->context;
    {
        const std::lock_guard lock(context.mutex);
        const bool timedOut = context.deadlines.erase(transfer) == 0 && transfer->timeout != 0;
        transfer->status = toLibusb(status, timedOut ? LIBUSB_TRANSFER_TIMED_OUT : LIBUSB_TRANSFER_CANCELLED);
    }
    transfer->actual_length = static_cast<int>(count);
    transfer->callback(transfer);
}

}  // namespace

int libusb_init(libusb_context** context) {
    *context = new libusb_context;
    return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context* context) {
    if (context->openDevices != 0) {
        sim::usbMisuse("libusb_exit with a device open");
    }
    sim::UsbBus::instance().stopListening(context);
    delete context;
}

int libusb_hotplug_register_callback(libusb_context* context, int, int, int, int, int,
                                     libusb_hotplug_callback_fn callback, void* userData,
                                     libusb_hotplug_callback_handle*) {
    if (!sim::UsbBus::instance().offersNotifications()) {
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    sim::UsbBus::instance().listen(context, [=](const sim::UsbAttachment&, bool plugged) {
        const auto event = plugged ? LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED : LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        context->post([=] { callback(context, nullptr, event, userData); });
    });
    return LIBUSB_SUCCESS;
}

int libusb_handle_events(libusb_context* context) {
    std::unique_lock lock(context->mutex);
    if (!context->events.empty()) {
        const auto event = std::move(context->events.front());
        context->events.pop_front();
        lock.unlock();
        event();
        return LIBUSB_SUCCESS;
    }
    const auto next = std::min_element(context->deadlines.begin(), context->deadlines.end(),
                                       [](const auto& left, const auto& right) { return left.second < right.second; });
    if (next == context->deadlines.end()) {
        context->changed.wait(lock);
    } else if (const Clock::time_point deadline = next->second; Clock::now() < deadline) {
        context->changed.wait_until(lock, deadline);
    } else {
        libusb_transfer* const expired = context->deadlines.extract(next).key();
        lock.unlock();
        libusb_cancel_transfer(expired);
    }
    return LIBUSB_SUCCESS;
}

void libusb_interrupt_event_handler(libusb_context* context) {
    context->post([] {});
}

ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list) {
    const auto attachments = sim::UsbBus::instance().attachments();
    *list = new libusb_device*[attachments.size() + 1]();
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        (*list)[i] = new libusb_device{context, attachments[i]};
    }
    return static_cast<ssize_t>(attachments.size());
}

void libusb_free_device_list(libusb_device** list, int unreference) {
    for (libusb_device** device = list; unreference != 0 && *device != nullptr; ++device) {
        delete *device;
    }
    delete[] list;
}

int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    descriptor->idVendor = device->attachment->vendorId;
    descriptor->idProduct = device->attachment->productId;
    return LIBUSB_SUCCESS;
}

std::uint8_t libusb_get_bus_number(libusb_device* device) {
    return static_cast<std::uint8_t>(device->attachment->number >> 8);
}

std::uint8_t libusb_get_device_address(libusb_device* device) {
    return static_cast<std::uint8_t>(device->attachment->number);
}

int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    if (!device->attachment->isPlugged()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    ++device->context->openDevices;
    *handle = new libusb_device_handle{*device};
    return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* handle) {
    libusb_release_interface(handle, sim::kUsbInterface);
    --handle->context->openDevices;
    delete handle;
}

int libusb_control_transfer(libusb_device_handle* handle, std::uint8_t requestType, std::uint8_t request,
                            std::uint16_t value, std::uint16_t index, unsigned char* data, std::uint16_t length,
                            unsigned) {
    if (requestType != LIBUSB_ENDPOINT_IN || request != LIBUSB_REQUEST_GET_DESCRIPTOR) {
        sim::usbMisuse("an unknown control request");
    }
    const auto count = handle->attachment->readDescriptor(value >> 8, value & 0xFF, index, {data, length});
    return count ? static_cast<int>(*count) : failure(*handle, LIBUSB_ERROR_PIPE);
}

int libusb_claim_interface(libusb_device_handle* handle, int number) {
    if (number != sim::kUsbInterface) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    handle->claimed = handle->claimed || handle->attachment->claim();
    return handle->claimed ? LIBUSB_SUCCESS : failure(*handle, LIBUSB_ERROR_BUSY);
}

int libusb_release_interface(libusb_device_handle* handle, int) {
    if (!std::exchange(handle->claimed, false)) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    handle->attachment->release();
    return LIBUSB_SUCCESS;
}

int libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
    return handle->attachment->resetPipe(endpoint) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

libusb_transfer* libusb_alloc_transfer(int) {
    return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}

void libusb_free_transfer(libusb_transfer* transfer) {
    std::free(transfer);
}

int libusb_submit_transfer(libusb_transfer* transfer) {
    libusb_context* const context = transfer->dev_handle->context;
    sim::UsbAttachment& attachment = *transfer->dev_handle->attachment;
    if (!attachment.isPlugged()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    const auto finished = std::make_shared<bool>(false);  // guarded by the context's mutex
    attachment.submit(transfer->endpoint, {transfer->buffer, static_cast<std::size_t>(transfer->length)},
                      [=](sim::UsbStatus status, std::size_t count) {
                          {
                              const std::lock_guard lock(context->mutex);
                              *finished = true;
                          }
                          context->post([=] { finish(transfer, status, count); });
                      });
    // The time-out must not strike before the transfer is pending, nor be left behind by one that is over.
    const std::lock_guard lock(context->mutex);
    if (!*finished && transfer->timeout != 0) {
        context->deadlines[transfer] = Clock::now() + std::chrono::milliseconds(transfer->timeout);
        context->changed.notify_all();
    }
    return LIBUSB_SUCCESS;
}

int libusb_cancel_transfer(libusb_transfer* transfer) {
    return transfer->dev_handle->attachment->cancel(transfer->endpoint) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}
