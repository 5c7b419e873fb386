// The exports that start and stop the library and choose its links.

#include <cstring>
#include <memory>
#include <vector>

#include "api/event_queue.h"
#include "api/export_frame.h"
#include "api/life_cycle.h"
#include "api/queued_event_handler.h"
#include "api/wait_event_async.h"
#include "connections/qor_rt_sys.h"
#include "connections/tcp/ip_ports.h"
#include "platform/module.h"
#include "qor/communication.h"
#include "runtime/os/clock.h"
#include "runtime/os/task.h"

CProcessWide<std::mutex> g_lifeCycleMutex;

using T_InitOptions = QOR_InitOptions;

namespace {

// Lets the port managers find the instruments that are there already.
constexpr std::uint32_t kSettleMs = 500;

// Both are guarded by g_lifeCycleMutex.
CProcessWide<std::unique_ptr<QueuedEventHandler>> g_queuedEventHandler;
CProcessWide<std::shared_ptr<void>> g_moduleHold;  // a host that unloads too early must not take the tasks' code away

// The host gives the first octet first. Bytes that make no whole address are ignored.
std::vector<std::uint32_t> loadIpAddresses(ByteSpan octets) {
    // The division drops an incomplete address at the end, and the elements start at 0, as the
    // shifting below needs.
    std::vector<std::uint32_t> addresses(octets.size() / sizeof(QOR_IpAddress));
    for (std::size_t i = 0; i < addresses.size() * sizeof(QOR_IpAddress); ++i) {
        std::uint32_t& address = addresses[i / sizeof(QOR_IpAddress)];
        // Each octet moves the earlier ones up by 8 bits, so 192, 168, 0, 1 become 0xC0A80001.
        address = address << 8 | octets[i];
    }
    return addresses;
}

// Runs with g_lifeCycleMutex held. An early return leaves what has started as it is, and init()
// undoes it with stopSubsystems().
E_Error startSubsystems() {
    *g_moduleHold = platform::holdModule();
    if (!g_rtSys->start(allInstrumentFilters())) {
        ELM(ELM_LOG, "Communication could not started successfully ");
        return E_Error::NotInitialized;
    }
    ELM(ELM_LOG, "Communication started successfully ");
    if (!g_rtSys->startComponents()) {
        ELM(ELM_LOG, "Components could not started successfully ");
        return E_Error::NotInitialized;
    }
    ELM(ELM_LOG, "Components started successfully");
    ELM(ELM_LOG, "Application started");

    *g_queuedEventHandler = std::make_unique<QueuedEventHandler>();
    // The managers get a bare pointer, so the handler has to exist before this loop and must stay
    // until they are stopped.
    for (CPorts* manager : g_rtSys->getPortManagers()) {
        manager->SetInstrumentChangedHandler(g_queuedEventHandler->get(), nullptr);
    }
    CManagedTask::startAll();
    return E_Error::Ok;
}

// Also runs after a failed start, when there may be no handler yet; reset() then does nothing. The
// handler goes last because the port managers hold a bare pointer to it.
void stopSubsystems() {
    g_rtSys->stop();
    g_rtSys->stopComponents();
    g_queuedEventHandler->reset();
}

}  // namespace

int QOR_CALL init(const char* /*unused1*/, const char* /*unused2*/) {
    return runExport(__func__, E_Needs::Nothing, {}, [] {
        const std::lock_guard lock(*g_lifeCycleMutex);
        // Tested under the lock, so the second of two simultaneous calls sees the outcome of the
        // first.
        if (isInitialized()) {
            ELM(ELM_LOG, "Already initialized.");
            return E_Error::AlreadyInitialized;
        }
        // Events of an earlier run go before startSubsystems() creates the handler that queues new
        // ones.
        EventQueue->clear();
        // guardExport() turns an exception into a code, so a throw halfway through the start is
        // cleaned up like a reported failure.
        if (guardExport(startSubsystems) != QOR_OK) {
            stopSubsystems();
            g_moduleHold->reset();
            return E_Error::NotInitialized;
        }
        sleepMs(kSettleMs);
        // Set only after the pause, so calls that need the library are refused until the
        // instruments have had time to be found.
        CRunningCall::setInitialized(true);
        g_waitEventAsync->resume();
        return E_Error::Ok;
    });
}

int QOR_CALL init2(const char* unused1, const char* unused2, QOR_IpAddress address, QOR_LinkOptions options) {
    return runExport(__func__, E_Needs::Nothing, {}, [&] {
        // The settings come before init(), which starts the links. They are also applied when
        // init() then answers AlreadyInitialized.
        setIPAddressRange(address.octets);
        if (options.tcpIp != 0) {
            enableTCPIPConnections();
        }
        if (options.usb != 0) {
            enableUsbConnections();
        } else {
            disableUsbConnections();
        }
        g_usbAutoInit = options.usbAutoInit != 0;
        // init() locks g_lifeCycleMutex itself, so this function must not hold it: a std::mutex
        // cannot be locked twice by one thread.
        return init(unused1, unused2);
    });
}

int QOR_CALL initEx(const char* unused1, const char* unused2, QOR_IpAddress address, std::uint8_t tcpIp) {
    return runExport(__func__, E_Needs::Nothing, {}, [&] {
        return init2(unused1, unused2, address, {.tcpIp = tcpIp, .usb = 1, .usbAutoInit = 1, .reserved = 0});
    });
}

int QOR_CALL init3(const char* unused1, const char* unused2, const T_InitOptions* options, std::uint32_t size) {
    return runExport(__func__, E_Needs::Nothing, {options}, [&] {
        if (size == 0) {
            return toInt(E_Error::InvalidParameter);
        }
        if (size > sizeof(T_InitOptions)) {
            return toInt(E_Error::DataOutOfRange);
        }
        // A host may pass a shorter structure. Members beyond `size` stay 0, so a `usb` that was
        // left out switches USB off.
        T_InitOptions given{};
        std::memcpy(&given, options, size);
        if (given.cloud != 0) {
            g_rtSys->enableWebsocket();
        }
        return init2(unused1, unused2, given.address, {given.tcpIp, given.usb, given.usbAutoInit, 0});
    });
}

int QOR_CALL deInit() {
    return runExport(__func__, E_Needs::Nothing, {}, [] {
        ELM(ELM_LOG, "Deinitializing communication library");
        const std::lock_guard lock(*g_lifeCycleMutex);
        if (!isInitialized()) {
            return E_Error::NotInitialized;
        }
        // The order matters. New calls are refused first, then interrupt() ends the waits of those
        // inside, then the last of them is awaited. Were interrupt() first, a call admitted just
        // after it could wait on and hold deInit up. deInit itself counts under E_Needs::Nothing,
        // so it does not wait for itself.
        CRunningCall::setInitialized(false);
        g_rtSys->interrupt();
        CRunningCall::awaitSubsystemUsers();
        stopSubsystems();

        // The host may unload the library next, and a thread that stays in it cannot be waited for.
        if (!g_waitEventAsync->suspend() || CRunningCall::anyLingers()) {
            // The pin comes before the hold is released, so the module is not without both in
            // between.
            platform::pinModule();
        }
        g_moduleHold->reset();
        return E_Error::Ok;
    });
}

void QOR_CALL enableTCPIPConnections() {
    // The export returns nothing, so the result code is dropped, but exceptions still do not reach
    // the host.
    runExport(__func__, E_Needs::Nothing, {}, [] { g_rtSys->enableTcpIp(); });
}

void QOR_CALL enableUsbConnections() {
    runExport(__func__, E_Needs::Nothing, {}, [] { g_rtSys->enableUsb(); });
}

void QOR_CALL disableUsbConnections() {
    runExport(__func__, E_Needs::Nothing, {}, [] { g_rtSys->disableUsb(); });
}

void QOR_CALL setIPAddressRange(const std::uint8_t* address) {
    runExport(__func__, E_Needs::Nothing, {address}, [&] { setIPAddressRangeEx(address, sizeof(QOR_IpAddress)); });
}

void QOR_CALL setIPAddressRangeEx(const std::uint8_t* addresses, std::uint32_t length) {
    runExport(__func__, E_Needs::Nothing, {{addresses, length}}, [&] {
        const std::size_t count = length / sizeof(QOR_IpAddress);
        ELM(ELM_LOG, "set IP Address Range for %d address(es)", count);
        // Fewer octets than one whole address leave the present list as it is.
        if (count != 0) {
            CIPPorts::SetIPAddressList(loadIpAddresses({addresses, length}));
        }
    });
}
