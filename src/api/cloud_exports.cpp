// The exports that choose the certificate and the devices of the cloud link, and ask the service about them.
#include <set>
#include <string>

#include "api/export_frame.h"
#include "connections/cloud/certificate_cache.h"
#include "connections/cloud/cloud_requests.h"
#include "connections/cloud/websocket_ports.h"
#include "connections/qor_rt_sys.h"
#include "qor/communication.h"

int QOR_CALL setCloudDeviceCertificate(const char* name) {
    return runExport(__func__, E_Needs::Nothing, {name}, [&] {
        if (name[0] == '\0') {
            return E_Error::InvalidParameter;
        }
        return setDefaultCertificate(
            {T_CertificateDescriptor::Kind::SystemStore, T_CertificateDescriptor::MatchMode::Subject, name});
    });
}

int QOR_CALL discoverCloudDeviceId(const char* serial, char* id, uint32_t size, uint32_t* length) {
    return runExport(__func__, E_Needs::Subsystems, {serial, id, length}, [&] {
        if (size == 0) {
            return E_Error::NullPointer;
        }
        std::string found;
        if (const E_Error result = discoverCloudDevice(serial, found, g_rtSys->getStopToken()); result != E_Error::Ok) {
            return result;
        }
        if (found.size() >= size) {
            return E_Error::DataOutOfRange;
        }
        copyWithNul(found, id, size);
        *length = static_cast<std::uint32_t>(found.size());
        return E_Error::Ok;
    });
}

int QOR_CALL requestCloudDeviceAuthorization(const char* token, const char* deviceId) {
    return runExport(__func__, E_Needs::Subsystems, {token, deviceId},
                     [&] { return authorizeCloudDevice(deviceId, token, g_rtSys->getStopToken()); });
}

void QOR_CALL setCloudDeviceListEx(const char** ids, uint32_t count) {
    runExport(__func__, E_Needs::Nothing, {}, [&] {
        ELM(ELM_LOG, "set QOR cloud identifier for %d address(es)", count);
        if (count == 0) {
            return;
        }
        std::set<std::string> distinct;
        for (std::uint32_t i = 0; i < count && ids != nullptr && ids[i] != nullptr; ++i) {
            if (distinct.emplace(ids[i]).second) {
                ELM(ELM_LOG, "QOR cloud identifier %s added", ids[i]);
            }
        }
        CWebsocketPorts::SetDeviceList(CWebsocketPorts::DeviceIds(distinct.begin(), distinct.end()));
    });
}
