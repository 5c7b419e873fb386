#include "connections/cloud/certificate_cache.h"

#include <algorithm>
#include <filesystem>

#include "platform/file.h"
#include "runtime/log/elm_log.h"
#include "runtime/object/process_wide.h"
#include "runtime/text/strings.h"

namespace {

using platform::CertificatePtr;
using Kind = T_CertificateDescriptor::Kind;
using MatchMode = T_CertificateDescriptor::MatchMode;

constexpr char kAuthority[] = "QOR RNX-API CA";
constexpr std::int32_t kLockTimeoutMs = 30000;

struct DefaultCertificate {
    CSem lock{"CCertificateCache default certificate", E_SemType::Mutex};
    T_CertificateDescriptor descriptor{Kind::SystemStore, MatchMode::Issuer, kAuthority};  // guarded by lock
};

CProcessWide<DefaultCertificate> g_defaultCertificate;

std::string commonName(std::string_view name) {
    return std::string("CN=").append(name);
}

CertificatePtr findByIssuer(const std::string& name, std::span<const CertificatePtr> store) {
    const std::string wanted = toLower(name);
    const auto found = std::find_if(store.begin(), store.end(), [&](const CertificatePtr& certificate) {
        return toLower(certificate->issuer()).find(wanted) != std::string::npos;
    });
    return found != store.end() ? *found : nullptr;
}

bool isCertificateTimeValid(const platform::Certificate& certificate, std::string_view name) {
    const bool isValid = certificate.isValidNow();
    if (!isValid) {
        ELM(ELM_WARNING, "Certificate with subject or address \"%s\" expired. Certificate will not be used", name);
    }
    return isValid;
}

T_CertificateResult unlessExpired(CertificatePtr certificate, std::string_view name) {
    if (!isCertificateTimeValid(*certificate, name)) {
        return {E_Error::CertificateExpired};
    }
    return {E_Error::Ok, std::move(certificate)};
}

T_CertificateResult lookUp(const T_CertificateDescriptor& descriptor) {
    return descriptor.kind == Kind::SystemStore
               ? CCertificateCache::findInSystemStore(descriptor.name, descriptor.matchMode)
               : CCertificateCache::loadFromFile(descriptor.name);
}

}  // namespace

CertificatePtr CCertificateCache::select(const T_CertificateDescriptor& descriptor) {
    if (descriptor.kind == Kind::None) {
        return nullptr;
    }
    const CSemGuard guard(m_lock, kLockTimeoutMs);
    if (!guard) {
        return nullptr;
    }
    Certificates& known = descriptor.kind == Kind::SystemStore ? m_storeCertificates : m_fileCertificates;
    auto entry = known.find(descriptor.name);
    if (entry == known.end()) {
        entry = known.emplace(descriptor.name, lookUp(descriptor).certificate).first;
    }
    return entry->second;
}

T_CertificateResult CCertificateCache::findInSystemStore(const std::string& name, MatchMode mode) {
    const std::optional<std::vector<CertificatePtr>> store = platform::personalCertificates();
    if (!store) {
        ELM(ELM_FATAL, "Failed to open system store");
        return {E_Error::CertificateStore};
    }
    CertificatePtr certificate = mode == MatchMode::Subject ? findBySubject(name, *store) : findByIssuer(name, *store);
    if (!certificate) {
        ELM(ELM_FATAL, "Could not find certificate \"%s\"  in system store", name);
        return {E_Error::CertificateNotFound};
    }
    return unlessExpired(std::move(certificate), name);
}

CertificatePtr CCertificateCache::findBySubject(std::string_view name, std::span<const CertificatePtr> store) {
    const auto found = std::find_if(store.begin(), store.end(), [name](const CertificatePtr& certificate) {
        return certificate->issuer() == commonName(kAuthority) &&
               certificate->subject().find(commonName(name)) != std::string::npos;
    });
    return found != store.end() ? *found : nullptr;
}

T_CertificateResult CCertificateCache::loadFromFile(const std::string& path) {
    const std::filesystem::path file = platform::nativePath(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || std::filesystem::is_empty(file, error) || error) {
        ELM(ELM_WARNING, "Certificate \"%s\" failed to load. File does not exist, is a directory or empty", path);
        return {E_Error::FileNotFound};
    }
    platform::CertificateImport imported = platform::importCertificate(file);
    if (imported.storeFailed) {
        return {E_Error::CertificateStore};
    }
    if (!imported.certificate) {
        ELM(ELM_WARNING, "Failed to convert loaded certificate to system specific format. Win error %lu",
            imported.error);
        return {E_Error::CertificateImport};
    }
    return unlessExpired(std::move(imported.certificate), path);
}

T_CertificateDescriptor getDefaultCertificate() {
    const CSemGuard guard(g_defaultCertificate->lock, kLockTimeoutMs);
    return guard ? g_defaultCertificate->descriptor : T_CertificateDescriptor{};
}

E_Error setDefaultCertificate(const T_CertificateDescriptor& descriptor) {
    const CSemGuard guard(g_defaultCertificate->lock, kLockTimeoutMs);
    if (!guard) {
        return E_Error::TakeSemaphore;
    }
    const E_Error result = lookUp(descriptor).result;
    g_defaultCertificate->descriptor = descriptor;
    return result;
}
