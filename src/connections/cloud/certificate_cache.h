#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/certificates.h"
#include "runtime/os/sem.h"
#include "runtime/text/error.h"

// Says which certificate the cloud link presents.
struct T_CertificateDescriptor {
    enum class Kind : std::uint32_t { None = 0, SystemStore = 1, File = 2 };
    enum class MatchMode : std::uint32_t {
        Subject = 0,  // issued by the cloud service's authority, and the subject contains "CN=" and the name
        Issuer = 1,   // the issuer contains the name, in any case of letters
    };

    Kind kind = Kind::None;
    MatchMode matchMode = MatchMode::Subject;  // for SystemStore
    std::string name{};                        // for File the path

    bool operator==(const T_CertificateDescriptor&) const = default;
};

// There is a certificate exactly when the result is Ok.
struct T_CertificateResult {
    E_Error result;
    platform::CertificatePtr certificate{};
};

// Looks each client certificate up once. All operations may be called from any thread.
class CCertificateCache {
public:
    // Null when there is no usable certificate. The first answer for a name, null included, holds for good.
    platform::CertificatePtr select(const T_CertificateDescriptor& descriptor);

    // These bypass the cache and log why they fail. The first match counts, even when it has expired.
    static T_CertificateResult findInSystemStore(const std::string& name, T_CertificateDescriptor::MatchMode mode);
    static T_CertificateResult loadFromFile(const std::string& path);

private:
    using Certificates = std::map<std::string, platform::CertificatePtr>;

    static platform::CertificatePtr findBySubject(std::string_view name,
                                                  std::span<const platform::CertificatePtr> store);

    CSem m_lock{"CCertificateCache certificate map", E_SemType::Mutex};
    Certificates m_fileCertificates;   // guarded by m_lock
    Certificates m_storeCertificates;  // guarded by m_lock
};

// The certificate of every request that names no other; at first any that the cloud service's authority has
// issued. It lasts until the library is unloaded. Any thread.
T_CertificateDescriptor getDefaultCertificate();
// Returns the result of a trial lookup, and makes `descriptor` the default whatever that is.
E_Error setDefaultCertificate(const T_CertificateDescriptor& descriptor);
