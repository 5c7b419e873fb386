/*
 * Runs the link to one instrument at a given USB index: identifies it, takes a named lock on it
 * and feeds what it sends to the protocol. The constructor reads the serial number and the
 * instrument data, from which the lock's name is made. Init() takes the lock, opens and prepares a
 * handle and passes both to a reader thread, which from then on is the one to close the handle and
 * give the lock back. DeInit() and the destructor only cancel the read and wait until the reader
 * has done so. The handle in m_handle, guarded by m_mutex and announced through m_changed, tells
 * both sides whether a link exists.
 */
#include "connections/usb/usb_connections.h"

#include <array>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "connections/usb/usb_descriptors.h"
#include "runtime/log/elm_log.h"
#include "runtime/os/clock.h"
#include "runtime/text/ascii.h"
#include "settings.h"

namespace {

// Counted from 0, so there are three attempts.
constexpr std::int32_t kLastIdentifyAttempt = 2;
constexpr std::size_t kVendorNameSize = 64;
constexpr std::size_t kSerialNumberSize = 32;
constexpr std::size_t kConfigurationSize = 256;
// What instruments call their vendor when their firmware names none.
constexpr std::string_view kDefaultVendorName = "Vendor";

constexpr std::uint32_t kPipeResetPauseMs = 100;
constexpr std::size_t kReadSize = 65536;
constexpr std::chrono::milliseconds kWriteTimeout{10000};

// Closes a handle, unless it was passed on.
class CUsbHandleGuard {
public:
    CUsbHandleGuard(std::int32_t deviceIndex, E_UsbAccess access) : m_handle(USBBULK_Open(deviceIndex, access)) {
        if (m_handle == kNoUsbHandle) {
            ELM(ELM_FATAL, "USB port %d could not be opened.", deviceIndex);
        }
    }
    // Does nothing after Release() or a failed open, because kNoUsbHandle is never in the table of
    // handles.
    ~CUsbHandleGuard() { USBBULK_Close(m_handle); }
    CUsbHandleGuard(const CUsbHandleGuard&) = delete;
    CUsbHandleGuard& operator=(const CUsbHandleGuard&) = delete;

    UsbHandle Get() const { return m_handle; }
    UsbHandle Release() { return std::exchange(m_handle, kNoUsbHandle); }

private:
    UsbHandle m_handle;
};

bool isInstrument(UsbHandle handle, std::int32_t attempt) {
    const auto vendor = USBBULK_GetVendorName(handle, kVendorNameSize);
    // A name that could not be read is an empty optional and equals neither, so it counts as a
    // failed attempt.
    if (vendor == kDefaultVendorName || vendor == settings::kUsbVendorName) {
        return true;
    }
    ELM(ELM_WARNING, "GetVendorName Error for iteration %d, Result: %d - Last Error: %d", attempt, vendor ? 1 : 0,
        USBBULK_GetLastError(handle));
    const T_UsbId id = USBBULK_GetUSBId(handle);
    ELM(ELM_WARNING, "Device is not a QOR device: VendorName: %s, VendorId: %d, ProductId: %d, SerialNumber: %s",
        vendor.value_or(""), id.vendor, id.product, USBBULK_GetSN(handle, kSerialNumberSize).value_or(""));
    return false;
}

void preparePipes(UsbHandle handle) {
    USBBULK_ResetPipe(handle);
    sleepMs(kPipeResetPauseMs);
    USBBULK_ResetPipe(handle);
    // Comes after the resets and before the reader gets the handle, so that bytes left over from
    // earlier do not reach the protocol.
    USBBULK_FlushRx(handle);
    // A new handle waits for a full buffer. The reader's holds 65536 bytes, so without this a
    // short reply would not be handed on until more data had filled it.
    USBBULK_SetMode(handle, E_UsbReadMode::AllowShortReads);
}

}  // namespace

std::string deviceLockName(const T_InstrumentInfo& info, std::string_view serialNumber) {
    // Family 1, subfamily 2, internal number AB and serial number 77 give "Global_SEM_1_2_AB_77".
    std::string name = "Global_SEM_" + std::to_string(info.FamilyType) + '_' + std::to_string(info.SubfamilyType) +
                       '_' + info.InternalNumber + '_';
    for (const std::uint8_t byte : asBytes(serialNumber)) {
        // Slashes and backslashes can act as separators in the names of system objects. The
        // percent sign is escaped as well, so that a serial number containing one cannot look like
        // the escaped form of another.
        if (byte < ' ' || byte > '~' || byte == '/' || byte == '\\' || byte == '%') {
            name += '%';
            appendHex(name, byte);
        } else {
            name += static_cast<char>(byte);
        }
    }
    return name;
}

CUsbConnections::CUsbConnections(CUniversalConnections& registry, InstrumentFilters filters, std::int32_t deviceIndex)
    : CConnections(E_LinkType::LinkUSB, registry, "USB" + std::to_string(deviceIndex)),
      CManagedTask("CUsbConnection"),
      m_deviceIndex(deviceIndex),
      m_filters(std::move(filters)) {
    // Has to come first: the identifier and the lock's name are built from what it finds.
    Identify();
    AddIdentifier(GetSerialNumber());
    m_deviceLock.emplace(deviceLockName(GetInstrumentInfo(), GetSerialNumber()));
}

CUsbConnections::~CUsbConnections() {
    Retire();
    EndLink();
    {
        // The link is already closed here, so the flag makes AwaitLink() return kNoUsbHandle and
        // run() ends. The reader is joined while the members it uses still exist.
        const std::lock_guard lock(m_mutex);
        m_readerEnds = true;
    }
    m_changed.notify_all();
    join();
    ELM(ELM_LOG, "UsbConnections deinitialized");
}

void CUsbConnections::Identify() {
    for (std::int32_t attempt = 0; attempt <= kLastIdentifyAttempt; ++attempt) {
        // Opened for descriptors only, which works while another program uses the device. Each
        // attempt gets a fresh handle, closed by the guard at the end of the pass.
        const CUsbHandleGuard device(m_deviceIndex, E_UsbAccess::Descriptors);
        if (device.Get() == kNoUsbHandle) {
            return;
        }
        if (!isInstrument(device.Get(), attempt)) {
            // Only an unexpected vendor name is tried again. A failed open or a missing serial
            // number ends the search at once.
            continue;
        }
        auto serialNumber = USBBULK_GetSN(device.Get(), kSerialNumberSize);
        if (!serialNumber) {
            ELM(ELM_FATAL, "Serial number of USB port %d could not be gathered. Last Error: %d", m_deviceIndex,
                USBBULK_GetLastError(device.Get()));
            return;
        }
        std::array<std::uint8_t, kConfigurationSize> buffer{};
        const ByteSpan configuration = USBBULK_GetConfigDescriptor(device.Get(), buffer);
        SetDevice(std::move(*serialNumber), describeInstrument(configuration, USBBULK_GetUSBId(device.Get()).product));
        return;
    }
    ELM(ELM_WARNING, "USB Device Error: Port could not be opened after %d retries", kLastIdentifyAttempt);
}

E_Error CUsbConnections::Init() {
    // DeInit() takes the same guard, so the two do not interleave.
    const CSemGuard inUse(GetInUseLock());
    if (IsOpened()) {
        ELM(ELM_WARNING, "%s already initialized", GetSerialNumber());
        return E_Error::Ok;
    }
    // A caller that has just heard of a lost link may be quicker than the reader that closes it.
    EndLink();

    if (!TakeDeviceLock()) {
        return E_Error::AlreadyInUse;
    }
    const auto release = [](platform::NamedLock* lock) { lock->release(); };
    // Owns no memory: its deleter gives the lock back if OpenLink() fails or throws. On success
    // the pointer is dropped without running the deleter, and CloseLink() gives the lock back
    // later.
    std::unique_ptr<platform::NamedLock, decltype(release)> taken(&*m_deviceLock, release);
    const E_Error result = OpenLink();
    if (result == E_Error::Ok) {
        static_cast<void>(taken.release());  // now the reader's to give back
    }
    return result;
}

bool CUsbConnections::TakeDeviceLock() {
    // Does not wait for another holder. Init() reports a system failure as AlreadyInUse too.
    const platform::NamedLock::Result result = m_deviceLock->tryTake();
    if (result == platform::NamedLock::Result::Taken) {
        return true;
    }
    if (result == platform::NamedLock::Result::Failed) {
        ELM(ELM_FATAL, "CreateSemaphore error: %d", m_deviceLock->lastError());
    }
    ELM(ELM_WARNING, "[%s] %s already in use (error %d)", GetIdentifier(), GetSerialNumber(), result);
    return false;
}

E_Error CUsbConnections::OpenLink() {
    // Closes the handle on every early return below, until Release() hands it to the reader.
    CUsbHandleGuard device(m_deviceIndex, E_UsbAccess::Transfers);
    if (device.Get() == kNoUsbHandle) {
        return E_Error::Internal;
    }
    ELM(ELM_LOG, "USB port handle %d opened.", device.Get());
    if (!MatchInstrumentFilter(GetInstrumentInfo(), m_filters)) {
        return E_Error::NotOperational;
    }
    // The index may have passed to another device already, while the removal of this one is still queued.
    if (USBBULK_GetSN(device.Get(), kSerialNumberSize) != GetSerialNumber()) {
        ELM(ELM_FATAL, "USB port %d could not be opened.", m_deviceIndex);
        return E_Error::Internal;
    }
    preparePipes(device.Get());

    ELM(ELM_LOG, "USB Device with port: %d and handle %d added", m_deviceIndex, device.Get());
    ELM(ELM_LOG, "USB Device with SerialNumber: %s added", GetSerialNumber());
    ELM(ELM_LOG, "USB Device with Identifier: %s added", GetIdentifier());
    ELM(ELM_LOG, "USB Device with FirmwareVersion: %s added", GetInstrumentInfo().FirmwareVersion);
    ELM(ELM_LOG, "USBConnections initialized");

    // The thread outlives a single link: after DeInit() it waits in AwaitLink(), and the next
    // Init() finds it started. The second test catches a start that failed.
    if (!isStarted()) {
        start();
    }
    if (!isStarted()) {
        return E_Error::Internal;
    }
    // Must precede setting m_handle. Once the reader sees the handle it may fail at once and call
    // MarkClosed(), and a later MarkOpened() would leave a dead link marked as open.
    MarkOpened();
    const std::lock_guard lock(m_mutex);
    m_handle = device.Release();
    m_changed.notify_all();
    return E_Error::Ok;
}

E_Error CUsbConnections::DeInit() {
    const CSemGuard inUse(GetInUseLock());
    return EndLink();
}

E_Error CUsbConnections::EndLink() {
    const UsbHandle handle = GetHandle();
    if (handle == kNoUsbHandle) {
        return E_Error::Ok;
    }
    // The read has no time limit, so an idle reader would not notice otherwise.
    CancelRead(handle);
    std::unique_lock lock(m_mutex);
    // CloseLink() clears the handle on the reader thread, so this must not be called there: it
    // would wait for itself.
    m_changed.wait(lock, [this] { return m_handle == kNoUsbHandle; });
    return m_closeResult;
}

void CUsbConnections::CancelRead(UsbHandle handle) {
    const std::lock_guard lock(m_mutex);
    // EndLink() and CloseLink() both come here for the same link. Whichever is first stores the
    // handle and cancels; the second finds its own number and does nothing.
    if (std::exchange(m_cancelled, handle) != handle) {
        ELM(ELM_LOG, "Cancel read for: %d", handle);
        USBBULK_CancelRead(handle);
    }
}

UsbHandle CUsbConnections::GetHandle() {
    const std::lock_guard lock(m_mutex);
    return m_handle;
}

bool CUsbConnections::Write(ByteSpan bytes) {
    const UsbHandle handle = GetHandle();
    // If a stop was requested before, the callback runs right here and the write below fails. The
    // cancel lasts for the handle, so later writes on it fail too.
    const std::stop_callback abort(GetStopToken(), [handle] { USBBULK_CancelWrite(handle); });
    for (ByteSpan rest = bytes; !rest.empty();) {
        // May take only part of the bytes: 100000 need at least two rounds, as one transfer
        // carries at most 65536. The time-out applies to each round, not to the whole message.
        const std::int32_t written = USBBULK_WriteTimed(handle, rest, kWriteTimeout);
        if (written < 1) {
            ELM(ELM_SEVERE, "USB Write could not be procesed [%d bytes]", bytes.size());
            return false;
        }
        rest = rest.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

void CUsbConnections::run() {
    while (const UsbHandle handle = AwaitLink()) {
        // Whatever goes wrong, the link must be closed: DeInit() may be waiting for that.
        try {
            const std::int32_t error = ReadUntilFailure(handle);
            // Before the report, so that an Init() prompted by it does not take the link for still
            // open. A read cancelled by DeInit() takes this path as well.
            MarkClosed();
            ReportLinkLost();
            ELM(ELM_WARNING, "Connection: USB handle %d removed. Error code: %d", handle, error);
        } catch (const std::exception& exception) {
            MarkClosed();
            ELM(ELM_FATAL, "[%s] The reader failed: %s", GetIdentifier(), exception.what());
        }
        CloseLink(handle);
    }
}

// kNoUsbHandle when the reader is to end.
UsbHandle CUsbConnections::AwaitLink() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_handle != kNoUsbHandle || m_readerEnds; });
    // An open link takes precedence over m_readerEnds, so it is still closed properly before the
    // thread ends.
    return m_handle;
}

std::int32_t CUsbConnections::ReadUntilFailure(UsbHandle handle) {
    std::vector<std::uint8_t> buffer(kReadSize);
    while (true) {
        const std::int32_t count = USBBULK_Read(handle, buffer);
        if (count < 0) {
            return count;
        }
        // Data the protocol rejects only resets its receiver; the link stays up and reading goes
        // on.
        if (!GetProtocol().Receive(ByteSpan(buffer).first(static_cast<std::size_t>(count)))) {
            GetProtocol().ResetReceiver();
        }
    }
}

void CUsbConnections::CloseLink(UsbHandle handle) {
    CancelRead(handle);
    // The handle is closed before the lock is given back, so whoever takes the lock next finds the
    // device free.
    USBBULK_Close(handle);
    ELM(ELM_LOG, "USB Handle: %d closed", handle);
    // Init() took the lock on its caller's thread, so it must be of a kind that another thread may
    // release.
    const bool released = m_deviceLock->release();
    if (!released) {
        ELM(ELM_WARNING, "[%s] error releasing semaphore. ThreadID %s", GetIdentifier(),
            std::to_string(platform::currentThreadId()));
    }
    const std::lock_guard lock(m_mutex);
    // Cleared last: this wakes EndLink(), after which Init() may take the lock again. The result
    // is set under the same lock, so the waiter reads the one for this link.
    m_handle = kNoUsbHandle;
    m_closeResult = released ? E_Error::Ok : E_Error::GiveSemaphore;
    m_changed.notify_all();
}
