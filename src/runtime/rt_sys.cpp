#include "runtime/rt_sys.h"

#include "runtime/log/elm_log.h"
#include "runtime/os/clock.h"

CRtSys* g_pRtSys = nullptr;

namespace {

constexpr std::uint32_t kRetryMs = 1000;

void logMissing(const char* subsystem) {
    ELM(ELM_FATAL, "Subsystem %s not instantiated!", subsystem);
}

template <class Slot>
auto* awaitSubsystem(const Slot& slot, const char* name) {
    for (;;) {
        if (auto* subsystem = slot.get()) {
            return subsystem;
        }
        logMissing(name);
        sleepMs(kRetryMs);
    }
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

CElm* CRtSys::getElm() const {
    for (;;) {
        if (CElm* elm = m_elm.get()) {
            return elm;
        }
        elmConsolePrint("Subsystem CELM not instantiated!");
        sleepMs(kRetryMs);
    }
}

CUniversalConnection* CRtSys::getUniversalConnection() const {
    return awaitSubsystem(m_universalConnection, "CUniversalConnection");
}

CSystemCommandExecution* CRtSys::getSystemCommandExecution() const {
    return awaitSubsystem(m_systemCommandExecution, "CSystemCommandExecution");
}

CInterruptManager* CRtSys::getInterruptManager() const {
    return awaitSubsystem(m_interruptManager, "CInterruptManager");
}

CFileSystem* CRtSys::getFileSystem() const {
    return awaitSubsystem(m_fileSystem, "CFileSystem");
}

CMiniGui* CRtSys::getMiniGui() const {
    return awaitSubsystem(m_miniGui, "CMiniGui");
}

CFirmwareCtrl* CRtSys::getFirmwareCtrl() const {
    return awaitSubsystem(m_firmwareCtrl, "CFirmwareCtrl");
}

CConfigManager* CRtSys::getConfigManager() const {
    return awaitSubsystem(m_configManager, "CConfigManager");
}

CMeasurementCommandExecution* CRtSys::getMeasurementCommandExecution() const {
    return awaitSubsystem(m_measurementCommandExecution, "CMeasurementCommandExecution");
}

CNetworkManager* CRtSys::getNetworkManager() const {
    return awaitSubsystem(m_networkManager, "CNetworkManager");
}

CHardwareVersion* CRtSys::getHardwareVersion() const {
    CHardwareVersion* version = m_hardwareVersion.get();
    if (version == nullptr) {
        logMissing("CHardwareVersion");
    }
    return version;
}
