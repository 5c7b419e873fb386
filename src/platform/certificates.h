#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An X.509 certificate, with its private key where the system has one. It never changes, so any thread may
// use it. Only the functions below make one.
class Certificate {
public:
    virtual ~Certificate() = default;

    // X.500 text in UTF-8, with the components in stored order: "O=Laboratory, CN=Bench 4".
    virtual std::string subject() const = 0;
    virtual std::string issuer() const = 0;

    // False when it has expired or is not valid yet.
    virtual bool isValidNow() const = 0;
};

using CertificatePtr = std::shared_ptr<const Certificate>;

// The user's personal certificates in the order of their store; nothing when the store cannot be opened.
// On Windows that is the system store "MY". Elsewhere it is the files certificates/*.pem of the application
// folder in name order, each with a certificate, its key and any intermediate certificates.
std::optional<std::vector<CertificatePtr>> personalCertificates();

struct CertificateImport {
    CertificatePtr certificate;  // null on failure
    bool storeFailed = false;    // the file was not read, for want of a store to import it into
    std::uint32_t error = 0;     // the system's reason for any other failure; an HRESULT on Windows
};

// The first certificate in a file. No password is asked for.
CertificateImport importCertificate(const std::filesystem::path& path);

}  // namespace platform
