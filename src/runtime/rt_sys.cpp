#include "runtime/rt_sys.h"

#include "runtime/log/elm_log.h"
#include "runtime/os/clock.h"

CRtSys* g_pRtSys = nullptr;

namespace {

constexpr std::uint32_t kRetryMs = 1000;

void logMissing(const char* subsystem) {
    ELM(ELM_FATAL, "Subsystem %s not instantiated!", subsystem);
}

}  // namespace

CRtSys::CRtSys() {
    const CGlobalLock lock;
    g_pRtSys = this;
}

CRtSys::~CRtSys() {
    // The logger's sinks use the file system, so it goes later.
    m_networkManager.set(nullptr);
    m_elm.set(nullptr);
    m_universalConnection.set(nullptr);
    m_systemCommandExecution.set(nullptr);
    m_interruptManager.set(nullptr);
    m_fileSystem.set(nullptr);
    m_miniGui.set(nullptr);
    m_firmwareCtrl.set(nullptr);
    m_configManager.set(nullptr);
    m_measurementCommandExecution.set(nullptr);
    m_hardwareVersion.set(nullptr);

    const CGlobalLock lock;
    if (g_pRtSys == this) {
        g_pRtSys = nullptr;
    }
}

void CRtSys::complainAndPause(const char* subsystem) {
    logMissing(subsystem);
    sleepMs(kRetryMs);
}

CElm* CRtSys::getElm() const {
    for (;;) {
        if (CElm* elm = m_elm.get()) {
            return elm;
        }
        elmConsolePrintf("Subsystem CELM not instantiated!");
        sleepMs(kRetryMs);
    }
}

CUniversalConnection* CRtSys::getUniversalConnection() const {
    return m_universalConnection.await("CUniversalConnection");
}

CSystemCommandExecution* CRtSys::getSystemCommandExecution() const {
    return m_systemCommandExecution.await("CSystemCommandExecution");
}

CInterruptManager* CRtSys::getInterruptManager() const {
    return m_interruptManager.await("CInterruptManager");
}

CFileSystem* CRtSys::getFileSystem() const {
    return m_fileSystem.await("CFileSystem");
}

CMiniGui* CRtSys::getMiniGui() const {
    return m_miniGui.await("CMiniGui");
}

CFirmwareCtrl* CRtSys::getFirmwareCtrl() const {
    return m_firmwareCtrl.await("CFirmwareCtrl");
}

CConfigManager* CRtSys::getConfigManager() const {
    return m_configManager.await("CConfigManager");
}

CMeasurementCommandExecution* CRtSys::getMeasurementCommandExecution() const {
    return m_measurementCommandExecution.await("CMeasurementCommandExecution");
}

CNetworkManager* CRtSys::getNetworkManager() const {
    return m_networkManager.await("CNetworkManager");
}

CHardwareVersion* CRtSys::getHardwareVersion() const {
    CHardwareVersion* version = m_hardwareVersion.get();
    if (version == nullptr) {
        logMissing("CHardwareVersion");
    }
    return version;
}
