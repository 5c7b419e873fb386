#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "connections/instrument_filter.h"
#include "runtime/object/process_wide.h"
#include "runtime/rt_sys.h"

class CCertificateCache;
class CIPPorts;
class CPorts;
class CUniversalConnections;
class CUsbPorts;
class CWebsocketPorts;

inline constexpr char kProgramName[] = "QorCommunication";

// Where the library keeps its files, with a closing backslash. Empty when the system has no folder for that.
std::string getApplicationFolder();

// The library's runtime system: it builds, owns and hands out every subsystem.
//
// start(), interrupt() and stop() are called in this order by one thread at a time. Between the last two, the
// caller waits until the host's threads have left the subsystems. All else may be called from any thread.
class CQorRtSys final : public CRtSys {
public:
    ~CQorRtSys() override { stop(); }

    // Builds the subsystems but does not start their tasks. After a failure, stop() takes down what was built.
    bool start(const InstrumentFilters& filters);
    // Makes every call of the host that waits for an instrument or for the cloud service return, without waiting.
    void interrupt();
    // Deletes whatever exists. Always true.
    bool stop();

    // The library has no components beside its subsystems.
    bool startComponents() { return true; }
    bool stopComponents() { return true; }

    // Requests a stop from interrupt() on. For a call of the host that blocks outside any connection, and only
    // while that call runs; CConnections shows how to use it.
    std::stop_token getStopToken() const { return m_stop.get_token(); }

    // Like the getters of the base, these wait for their object. To ask for the manager of a link that is
    // switched off is a programming error and ends the process.
    CUniversalConnections* getUniversalConnections() const;
    CIPPorts* getTcpIpPorts() const;
    CUsbPorts* getUsbPorts() const;
    CWebsocketPorts* getWebsocketPorts() const;
    CCertificateCache* getCertificateCache() const;

    // With a closing backslash. Empty before the first start, and kept after a stop.
    std::string getLogFolder() const;

    // The links that the next start() builds a port manager for.
    void enableTcpIp() { m_tcpIpEnabled = true; }
    void enableUsb() { m_usbEnabled = true; }
    void disableUsb() { m_usbEnabled = false; }
    void enableWebsocket() { m_websocketEnabled = true; }

    // The port managers that the last start() built, whatever the switches say by now.
    std::vector<CPorts*> getPortManagers() const;

private:
    bool startFileSystem(const std::string& folder);
    void startFileLog(const std::string& folder);
    bool startPortManagers(const InstrumentFilters& filters);
    template <class Manager>
    bool startPortManager(Slot<Manager>& slot, const InstrumentFilters& filters);

    Slot<CUniversalConnections> m_universalConnections;
    Slot<CCertificateCache> m_certificateCache;
    Slot<CIPPorts> m_tcpIpPorts;
    Slot<CUsbPorts> m_usbPorts;
    Slot<CWebsocketPorts> m_websocketPorts;
    std::stop_source m_stop;

    std::atomic<bool> m_tcpIpEnabled = false;
    std::atomic<bool> m_usbEnabled = true;
    std::atomic<bool> m_websocketEnabled = false;

    mutable std::mutex m_logFolderMutex;
    std::string m_logFolder;  // guarded by m_logFolderMutex
};

extern CProcessWide<CQorRtSys> g_rtSys;

// Where start() puts the log, below the application folder. Not to be changed while it runs.
extern CProcessWide<std::string> g_logFolderName;
extern CProcessWide<std::string> g_logFileName;

// Whether the USB port manager opens an instrument as soon as it is attached.
inline constinit std::atomic<bool> g_usbAutoInit = true;
