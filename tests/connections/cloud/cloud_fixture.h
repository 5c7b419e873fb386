#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <stop_token>

#include "connections/cloud/certificate_cache.h"
#include "connections/qor_rt_sys.h"
#include "runtime/os/task.h"
#include "simulator/cloud_service.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/scratch_certificates.h"

inline T_CertificateDescriptor bySubject(std::string name) {
    return {T_CertificateDescriptor::Kind::SystemStore, T_CertificateDescriptor::MatchMode::Subject, std::move(name)};
}

// A runtime system without links, the service in its first state, and "Bench1" as the only client certificate.
class CloudTest : public testing::Test {
protected:
    using Manner = sim::CloudReply::Manner;

    struct RunningSystem {
        RunningSystem() {
            installCertificates({"bench"});
            g_rtSys->disableUsb();
            EXPECT_TRUE(g_rtSys->start(allInstrumentFilters()));
            CManagedTask::startAll();
        }
        ~RunningSystem() {
            setDefaultCertificate(defaultCertificate);
            g_rtSys->interrupt();
            g_rtSys->stop();
        }

        const T_CertificateDescriptor defaultCertificate = getDefaultCertificate();
    };

    [[nodiscard]] bool waitForRequests(std::string_view prefix, std::size_t count = 1) {
        return eventually([&] { return m_service.requests(prefix).size() >= count; });
    }

    sim::CloudService m_service;
    RunningSystem m_system;
    LogCapture m_log;
    std::stop_source m_stop;
};
