#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "runtime/os/global_lock.h"

class CConfigManager;
class CElm;
class CFileSystem;
class CFirmwareCtrl;
class CHardwareVersion;
class CInterruptManager;
class CMeasurementCommandExecution;
class CMiniGui;
class CNetworkManager;
class CSystemCommandExecution;
class CUniversalConnection;

// The build record.
struct T_VersionInfo {
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t patch;
    std::uint16_t build;
};

// The runtime system: it owns the one instance of each subsystem of the framework, in a slot that its owner
// fills and empties and any thread may read. A pointer from a slot is good until the slot is emptied.
class CRtSys {
public:
    // Becomes g_pRtSys, with every slot empty.
    CRtSys();
    // Deletes what the slots still hold, and clears g_pRtSys if that is still this object.
    virtual ~CRtSys();
    CRtSys(const CRtSys&) = delete;
    CRtSys& operator=(const CRtSys&) = delete;

    // These never return null: while the slot is empty they complain once a second and wait, without limit.
    CElm* getElm() const;
    CUniversalConnection* getUniversalConnection() const;
    CSystemCommandExecution* getSystemCommandExecution() const;
    CInterruptManager* getInterruptManager() const;
    CFileSystem* getFileSystem() const;
    CMiniGui* getMiniGui() const;
    CFirmwareCtrl* getFirmwareCtrl() const;
    CConfigManager* getConfigManager() const;
    CMeasurementCommandExecution* getMeasurementCommandExecution() const;
    CNetworkManager* getNetworkManager() const;

    // These return at once, with null for an empty slot. Only getHardwareVersion() logs that.
    const T_VersionInfo* getVersionInfo() const { return m_versionInfo; }
    CHardwareVersion* getHardwareVersion() const;
    CElm* findElm() const { return m_elm.get(); }
    CUniversalConnection* findUniversalConnection() const { return m_universalConnection.get(); }
    CFileSystem* findFileSystem() const { return m_fileSystem.get(); }

    // Each takes a std::unique_ptr, or null to empty the slot, and then deletes what the slot held. The shared
    // pointer only serves to delete a class that this layer does not know. The build record is never deleted.
    void setVersionInfo(const T_VersionInfo* versionInfo) { m_versionInfo = versionInfo; }
    void setElm(std::shared_ptr<CElm> elm) { m_elm.set(std::move(elm)); }
    void setUniversalConnection(std::shared_ptr<CUniversalConnection> registry) {
        m_universalConnection.set(std::move(registry));
    }
    void setFileSystem(std::shared_ptr<CFileSystem> fileSystem) { m_fileSystem.set(std::move(fileSystem)); }

protected:
    // It changes under CGlobalLock, so whoever holds that lock may use the object even while the owner stops.
    template <class T>
    class Slot {
    public:
        T* get() const { return m_object; }

        // While the slot is empty, logs once a second that `subsystem` is missing.
        T* await(const char* subsystem) const {
            T* object = nullptr;
            while ((object = get()) == nullptr) {
                complainAndPause(subsystem);
            }
            return object;
        }

        void set(std::shared_ptr<T> object) {
            const CGlobalLock lock;
            m_object = object.get();
            m_owner.swap(object);
        }

    private:
        std::atomic<T*> m_object = nullptr;
        std::shared_ptr<T> m_owner;
    };

    // For a runtime system that has such subsystems; the library's has none.
    Slot<CSystemCommandExecution> m_systemCommandExecution;
    Slot<CInterruptManager> m_interruptManager;
    Slot<CMiniGui> m_miniGui;
    Slot<CFirmwareCtrl> m_firmwareCtrl;
    Slot<CConfigManager> m_configManager;
    Slot<CMeasurementCommandExecution> m_measurementCommandExecution;
    Slot<CHardwareVersion> m_hardwareVersion;
    Slot<CNetworkManager> m_networkManager;

private:
    static void complainAndPause(const char* subsystem);

    std::atomic<const T_VersionInfo*> m_versionInfo = nullptr;
    Slot<CElm> m_elm;
    Slot<CUniversalConnection> m_universalConnection;
    Slot<CFileSystem> m_fileSystem;
};

// The newest runtime system, or null. It changes under CGlobalLock.
extern CRtSys* g_pRtSys;
