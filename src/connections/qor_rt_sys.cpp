#include "connections/qor_rt_sys.h"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include "connections/cloud/certificate_cache.h"
#include "connections/cloud/websocket_ports.h"
#include "connections/ports.h"
#include "connections/tcp/ip_ports.h"
#include "connections/universal_connections.h"
#include "connections/usb/usb_ports.h"
#include "protocol/universal_connection.h"
#include "runtime/files/file_system.h"
#include "runtime/files/file_system_windows.h"
#include "runtime/log/elm.h"
#include "runtime/log/elm_file_logger.h"
#include "runtime/text/date_time.h"
#include "runtime/text/strings.h"
#include "settings.h"

CProcessWide<CQorRtSys> g_rtSys;
CProcessWide<std::string> g_logFolderName("log");
CProcessWide<std::string> g_logFileName("Log.txt");

namespace {

constexpr std::uint32_t kLogQueueCapacity = 1000;
constexpr std::uint32_t kMaxLogFileSize = 10 * 1024 * 1024;

// Tools read it from the library's file, so it has a section of its own and holds no pointers.
struct T_BuildRecord {
    using Text = std::array<char, 64>;

    static constexpr Text cut(std::string_view value) {
        Text text{};
        value.copy(text.data(), text.size() - 1);
        return text;
    }

    std::uint32_t size = sizeof(T_BuildRecord);
    T_VersionInfo version{settings::kVersionMajor, settings::kVersionMinor, settings::kVersionPatch,
                          settings::kVersionBuild};
    Text date = cut(settings::kBuildDate);
    Text time = cut(settings::kBuildTime);
    Text configuration = cut(settings::kBuildConfiguration);
    Text commit = cut(settings::kBuildCommit);
    Text workingCopy = cut(settings::kBuildWorkingCopy);
    Text branch = cut(settings::kBuildBranch);
};

[[gnu::section(".build"), gnu::used]] constexpr T_BuildRecord kBuildRecord;

void requireSwitch(bool enabled) {
    if (!enabled) {
        std::terminate();
    }
}

}  // namespace

std::string getApplicationFolder() {
    const std::string appData = getAppDataFolder();
    return appData.empty() ? appData : appData + kProgramName + '\\';
}

bool CQorRtSys::start(const InstrumentFilters& filters) {
    m_stop = {};
    CDateTime::SetZone(0, 0, false);
    setElm(std::make_unique<CElm>(kLogQueueCapacity));
    CElm::setTimeBase();
    setVersionInfo(&kBuildRecord.version);

    const std::string folder = getApplicationFolder();
    if (!startFileSystem(folder)) {
        ELM(ELM_FATAL, "Initialization of File system failed!");
        return false;
    }
    startFileLog(folder);

    m_universalConnections.set(std::make_unique<CUniversalConnections>());
    setUniversalConnection(std::make_unique<CUniversalConnection>());
    m_certificateCache.set(std::make_unique<CCertificateCache>());
    return startPortManagers(filters);
}

bool CQorRtSys::startFileSystem(const std::string& folder) try {
    if (folder.empty()) {
        return false;
    }
    setFileSystem(std::make_unique<CFileSystem>(std::make_unique<CFileSystemWindows>(folder, /*encrypt=*/false)));
    return getFileSystem()->init() == E_Error::Ok;
} catch (const std::exception&) {
    return false;
}

void CQorRtSys::startFileLog(const std::string& folder) {
    {
        const std::lock_guard lock(m_logFolderMutex);
        m_logFolder = folder + *g_logFolderName + '\\';
    }
    getElm()->addLogger(std::make_unique<CElmFileLogger>(*g_logFolderName, *g_logFileName, kMaxLogFileSize,
                                                         kElmAllLevels, /*startNewFile=*/false));

    const T_VersionInfo& version = *getVersionInfo();
    ELM(ELM_LOG, "QOR Communication started");
    ELM(ELM_LOG, "Software Version: %04d.%04d.%04d.%04d", version.major, version.minor, version.patch, version.build);
    ELM(ELM_LOG, "Win 32-bit version");
}

bool CQorRtSys::startPortManagers(const InstrumentFilters& filters) {
    if (!m_tcpIpEnabled) {
        ELM(ELM_LOG, "TCP/IP connections disabled.");
    } else if (!startPortManager(m_tcpIpPorts, filters)) {
        ELM(ELM_FATAL, "Initialization of TCP/IP clients failed!");
        return false;
    }
    if (!m_usbEnabled) {
        ELM(ELM_LOG, "USB connections disabled.");
    } else if (!startPortManager(m_usbPorts, filters)) {
        ELM(ELM_FATAL, "Initialization of USB ports failed!");
        return false;
    }
    if (!m_websocketEnabled) {
        ELM(ELM_LOG, "Websocket connections disabled.");
    } else if (!startPortManager(m_websocketPorts, filters)) {
        ELM(ELM_FATAL, "Initialization of Websocket clients failed!");
        return false;
    }
    return true;
}

template <class Manager>
bool CQorRtSys::startPortManager(Slot<Manager>& slot, const InstrumentFilters& filters) {
    slot.set(std::make_unique<Manager>(*getUniversalConnections(), filters));
    return slot.get()->Start();
}

void CQorRtSys::interrupt() {
    m_stop.request_stop();
    if (CUniversalConnections* registry = m_universalConnections.get()) {
        registry->Interrupt();
    }
}

bool CQorRtSys::stop() {
    m_tcpIpPorts.set(nullptr);
    m_usbPorts.set(nullptr);
    m_websocketPorts.set(nullptr);
    m_universalConnections.set(nullptr);
    setUniversalConnection(nullptr);
    m_certificateCache.set(nullptr);
    setElm(nullptr);
    if (CFileSystem* fileSystem = findFileSystem()) {
        fileSystem->deinit();
    }
    setFileSystem(nullptr);
    return true;
}

CUniversalConnections* CQorRtSys::getUniversalConnections() const {
    return m_universalConnections.await("CUuniversalConnections");
}

CIPPorts* CQorRtSys::getTcpIpPorts() const {
    requireSwitch(m_tcpIpEnabled);
    return m_tcpIpPorts.await("TCP/IP");
}

CUsbPorts* CQorRtSys::getUsbPorts() const {
    requireSwitch(m_usbEnabled);
    return m_usbPorts.await("CUsbPorts");
}

CWebsocketPorts* CQorRtSys::getWebsocketPorts() const {
    requireSwitch(m_websocketEnabled);
    return m_websocketPorts.await("Websocket");
}

CCertificateCache* CQorRtSys::getCertificateCache() const {
    return m_certificateCache.await("Websocket");
}

std::vector<CPorts*> CQorRtSys::getPortManagers() const {
    std::vector<CPorts*> managers{m_usbPorts.get(), m_tcpIpPorts.get(), m_websocketPorts.get()};
    std::erase(managers, nullptr);
    return managers;
}

std::string CQorRtSys::getLogFolder() const {
    const std::lock_guard lock(m_logFolderMutex);
    return m_logFolder;
}
