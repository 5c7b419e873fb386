/*
 * Plugs simulated instruments in and out beneath the port manager and the USB functions.
 * Notifications reach CUsbPorts from the simulated bus or directly through OnUsbEvent, and are
 * queued until its task runs, which takes Start() and then CManagedTask::startAll(). Their effect
 * is seen in the log, in calls to the handler and in the registry. The later tests leave the task
 * unstarted and open port 0 themselves, through CUsbConnections or the USBBULK functions.
 */
#include "connections/usb/usb_ports.h"

#include <gmock/gmock.h>

#include <array>

#include "connections/universal_connections.h"
#include "connections/usb/usb_connections.h"
#include "simulator/usb_instrument.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/stopwatch.h"

// What the public interface cannot bring about. The system tests have the rest.
namespace {

using namespace std::chrono_literals;

class MockHandler : public CPorts::T_InstrumentChangedHandler {
public:
    MOCK_METHOD(void, onInstrumentChanged, (void*, E_InstrumentChange, std::string_view), (override));
};

class UsbPortsTest : public testing::Test {
protected:
    // The log line shows that the instrument has been given port 0, on which the tests rely. It
    // comes whether or not the task of the ports has started.
    void plugAndWait() {
        m_instrument.plug();
        ASSERT_TRUE(m_log.waitFor("USB port 0 added."));
    }

    LogCapture m_log;
    sim::UsbInstrument m_instrument;
    // Strict, so a call that no test expects is a failure.
    testing::StrictMock<MockHandler> m_handler;
    CUniversalConnections m_registry;
    // Declared last and so destroyed first, while the registry, the handler and the instrument
    // still exist. Being optional, it can also be deleted in the middle of a test.
    std::optional<CUsbPorts> m_ports{std::in_place, m_registry, allInstrumentFilters()};
};

TEST_F(UsbPortsTest, IsDeletedWithRecordsQueuedThoughItsTaskNeverStarted) {
    plugAndWait();
    m_ports.reset();
    EXPECT_TRUE(m_log.contains("Exit USB Device Stack"));
    // The instrument is still plugged in; it is the deletion of the ports that leaves no device to
    // be counted.
    EXPECT_EQ(USBBULK_GetNumAvailableDevices().count, 0U);
}

TEST_F(UsbPortsTest, WorksOffItsQueueBeforeItIsDeleted) {
    plugAndWait();
    // The first of these keeps the task busy with an open.
    CUsbPorts::OnUsbEvent(&*m_ports, 0, E_UsbEvent::Appeared);
    CUsbPorts::OnUsbEvent(&*m_ports, 0, E_UsbEvent::Appeared);
    ASSERT_TRUE(m_ports->Start());
    CManagedTask::startAll();
    // Follows the start at once, so records are likely to be waiting still. The deletion has to
    // let the task finish them, or the line about the active port, which a repeated Appeared
    // brings, could be missing.
    m_ports.reset();
    EXPECT_TRUE(m_log.contains("USB port 0 is still active"));
    EXPECT_FALSE(m_instrument.isClaimed());
}

TEST_F(UsbPortsTest, IgnoresImpossibleNotificationsAndReportsToItsFirstHandlerOnly) {
    testing::StrictMock<MockHandler> second;
    ASSERT_TRUE(m_ports->SetInstrumentChangedHandler(&m_handler, this));
    EXPECT_FALSE(m_ports->SetInstrumentChangedHandler(&second, nullptr));
    // Set before the task starts, because the call comes from there. It must carry the context
    // given at registration, and comes once in spite of the second Appeared below.
    EXPECT_CALL(m_handler, onInstrumentChanged(this, E_InstrumentChange::Attached, "USB0"));
    ASSERT_TRUE(m_ports->Start());
    CManagedTask::startAll();
    plugAndWait();

    // The first index on either side of the valid range, which runs from 0 to kMaxUsbDevices - 1.
    for (const std::int32_t index : {-1, kMaxUsbDevices}) {
        CUsbPorts::OnUsbEvent(&*m_ports, index, E_UsbEvent::Appeared);
        CUsbPorts::OnUsbEvent(&*m_ports, index, E_UsbEvent::Gone);
    }
    CUsbPorts::OnUsbEvent(&*m_ports, 0, E_UsbEvent{2});
    // A valid record behind the impossible ones. Once its line is in the log, those before it have
    // been dealt with, so the check for a failed open does not come too early.
    CUsbPorts::OnUsbEvent(&*m_ports, 0, E_UsbEvent::Appeared);
    ASSERT_TRUE(m_log.waitFor("USB port 0 is still active"));
    EXPECT_FALSE(m_log.contains("could not be opened"));

    // Port 1 never appeared, so its going contradicts what the ports have on record.
    CUsbPorts::OnUsbEvent(&*m_ports, 1, E_UsbEvent::Gone);
    EXPECT_TRUE(m_log.waitFor("USB ports inconsistent, please restart driver"));
    // Takes USB0 out of the registry, and does so without another call to the strict handler.
    m_ports.reset();
    EXPECT_EQ(m_registry.Find("USB0"), nullptr);
}

TEST_F(UsbPortsTest, AConnectionThatTheFilterRejectsKeepsNothing) {
    plugAndWait();
    // An empty filter list admits no instrument. DeInit is still allowed after the failed Init.
    CUsbConnections rejected(m_registry, {}, 0);
    EXPECT_EQ(rejected.Init(), E_Error::NotOperational);
    EXPECT_EQ(rejected.DeInit(), E_Error::Ok);

    CUsbConnections accepted(m_registry, allInstrumentFilters(), 0);
    // This would fail if the rejected connection, which still exists, had kept the instrument
    // open.
    EXPECT_EQ(accepted.Init(), E_Error::Ok);
}

TEST_F(UsbPortsTest, AConnectionDoesNotOpenTheSuccessorOfItsInstrument) {
    plugAndWait();
    // The connection settles on its instrument here, not in Init.
    CUsbConnections connection(m_registry, allInstrumentFilters(), 0);
    sim::UsbInstrument successor;
    m_instrument.unplug();
    successor.plug();
    // The successor gets the same port number, so it takes the second such line to know that it is
    // there.
    ASSERT_TRUE(m_log.waitFor("USB port 0 added.", 2));
    EXPECT_EQ(connection.Init(), E_Error::Internal);
    EXPECT_FALSE(successor.isClaimed());
}

TEST_F(UsbPortsTest, AReadFillsItsBufferUntilShortReadsAreAllowed) {
    plugAndWait();
    const UsbHandle handle = USBBULK_Open(0, E_UsbAccess::Transfers);
    std::array<std::uint8_t, 2048> buffer{};
    // Two transfers of 1024 bytes fill the buffer of 2048 exactly, so one read must join them.
    ASSERT_TRUE(m_instrument.sendBytes(std::string(1024, 'a')) && m_instrument.sendBytes(std::string(1024, 'b')));
    EXPECT_EQ(USBBULK_Read(handle, buffer), 2048);
    EXPECT_EQ(buffer.back(), 'b');

    USBBULK_SetMode(handle, E_UsbReadMode::AllowShortReads);
    ASSERT_TRUE(m_instrument.sendBytes("abc"));
    // The same buffer now comes back with 3 bytes, where before the read would have gone on
    // waiting for more.
    EXPECT_EQ(USBBULK_Read(handle, buffer), 3);
}

TEST_F(UsbPortsTest, AWriteTimesOutAndACancelThatComesBeforeTheReadIsNotLost) {
    plugAndWait();
    const UsbHandle handle = USBBULK_Open(0, E_UsbAccess::Transfers);
    ASSERT_NE(handle, kNoUsbHandle);
    // The first handle holds the port, so a second open gets none.
    EXPECT_EQ(USBBULK_Open(0, E_UsbAccess::Transfers), kNoUsbHandle);

    m_instrument.setTakesData(false);
    const Stopwatch watch;
    // A timeout is reported as 0 bytes written, not as a negative error, and the handle can be
    // used again afterwards.
    EXPECT_EQ(USBBULK_WriteTimed(handle, asBytes("abc"), 100ms), 0);
    EXPECT_GE(watch.elapsed(), 80ms);  // Windows counts in ticks of 16 ms
    m_instrument.setTakesData(true);
    EXPECT_EQ(USBBULK_WriteTimed(handle, asBytes("abc"), kPatience), 3);

    std::array<std::uint8_t, 1024> buffer{};
    USBBULK_CancelRead(handle);
    // The cancel is remembered and ends the next read at once, so it does not matter which of two
    // threads comes first.
    EXPECT_LT(USBBULK_Read(handle, buffer), 0);
    USBBULK_Close(handle);
    EXPECT_LT(USBBULK_WriteTimed(handle, asBytes("abc"), kPatience), 0);
}

}  // namespace
